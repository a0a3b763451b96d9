// The wizard's steps in order, and the controller that slides from one to the next.

export const SETUP_STEPS = [
  "welcome",
  "languageAndTheme",
  "itemPathSelect",
  "importInstruction",
  "importStarted",
  "complete",
] as const;
export type SetupStep = (typeof SETUP_STEPS)[number];

export const TRANSITION_MS = 400;

export type StepState = {
  current: SetupStep;
  previous: SetupStep | null;
  transitioning: boolean;
  forward: boolean;
};

export const initialStepState: StepState = { current: "welcome", previous: null, transitioning: false, forward: true };

/** The state after asking for `next`; unchanged while a transition runs or for the current step. */
export function requestStep(state: StepState, next: SetupStep): StepState {
  if (state.transitioning || next === state.current) return state;
  return {
    current: next,
    previous: state.current,
    transitioning: true,
    forward: SETUP_STEPS.indexOf(next) > SETUP_STEPS.indexOf(state.current),
  };
}

export function endTransition(state: StepState): StepState {
  return { ...state, previous: null, transitioning: false };
}

/** How one pane is shown: not at all, still, or with one of the slide animations. */
export function paneDisplay(
  state: StepState,
  step: SetupStep,
): { shown: boolean; overlay: boolean; animation: string | undefined } {
  if (state.transitioning && step === state.previous)
    return {
      shown: true,
      overlay: true,
      animation: `${state.forward ? "tab-slide-out-left" : "tab-slide-out-right"} 0.4s ease forwards`,
    };
  if (step !== state.current) return { shown: false, overlay: false, animation: undefined };
  if (state.transitioning)
    return {
      shown: true,
      overlay: false,
      animation: `${state.forward ? "tab-slide-in-right" : "tab-slide-in-left"} 0.4s ease forwards`,
    };
  return { shown: true, overlay: false, animation: undefined };
}
