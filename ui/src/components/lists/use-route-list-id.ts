// The list id of a list page's route, shared by the list and smart-list screens.
import { useNavigate } from "@tanstack/react-router";
import { useEffect } from "react";

import { parseListId } from "./logic";

/** The id in the route's `listId`, or null while a malformed one sends the page back to "/list". */
export function useRouteListId(param: string): number | null {
  const id = parseListId(param);
  const navigate = useNavigate();
  useEffect(() => {
    if (id === null) void navigate({ to: "/list", replace: true });
  }, [id, navigate]);
  return id;
}
