// "/attribution": the licence texts of the open-source packages the program is built from, native
// side and interface. The list is made when the interface is built and lives only in this
// screen's chunk, which is loaded the first time the route is entered.
import { useMemo } from "react";
import list from "virtual:attribution-list";

import { AttributionList } from "../components/attribution/AttributionList";
import { buildAttributionMap } from "../components/attribution/attribution-map";

export function AttributionScreen() {
  const entries = useMemo(() => buildAttributionMap(list), []);
  return (
    <div className="h-screen w-full">
      <div className="h-full overflow-auto rounded-lg" data-testid="attribution-scroll">
        <h1 className="my-12 text-center text-3xl">Open Source Attribution</h1>
        <div className="mx-auto max-w-5xl px-8 pb-24">
          <AttributionList entries={entries} />
        </div>
      </div>
    </div>
  );
}
