// "/attribution": the licences of the open-source parts the interface is built from.
import { Scale } from "lucide-react";

import { ScreenHeader } from "../components/ScreenHeader";

export function AttributionScreen() {
  return (
    <div className="flex flex-col gap-4 pt-8">
      <ScreenHeader icon={Scale} title="Open Source Attribution" />
    </div>
  );
}
