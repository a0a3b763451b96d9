// Splitting a path for display: the muted head and the last component (separator included).

export function splitPath(path: string, separator = "/"): { head: string; last: string } {
  const at = path.lastIndexOf(separator);
  if (at < 0) return { head: "", last: path };
  return { head: path.slice(0, at), last: path.slice(at) };
}

export type PathValidationState =
  null | "Checking" | "Valid" | "InvalidPath" | "NotADirectory" | "NotEmpty" | "UnableToCreateDirectory" | "Error";

/** The field is marked invalid for every answer but "nothing to check", "checking" and "Valid". */
export function isInvalidState(state: PathValidationState): boolean {
  return state !== null && state !== "Checking" && state !== "Valid";
}
