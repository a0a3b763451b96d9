// Keeps a preview that throws (a model the loader rejects, a chunk that does not load) inside its
// pane: it shows the failed state instead of taking the dialog down.
import { Component, type ReactNode } from "react";

import { FailedPreview } from "./FailedPreview";

export class PreviewBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    console.error(error);
  }

  override render() {
    return this.state.failed ? (
      <div className="rounded-md bg-muted/40">
        <FailedPreview />
      </div>
    ) : (
      this.props.children
    );
  }
}
