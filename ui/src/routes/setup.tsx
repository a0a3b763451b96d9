// "/setup": the first-run wizard.
import { SetupWizard } from "../components/setup/SetupWizard";

export function SetupScreen() {
  return <SetupWizard />;
}
