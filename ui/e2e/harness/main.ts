// The interface's bindings, reachable from the browser tests: the same transport and generated
// objects the interface uses, without a screen around them.
import { commands, events } from "../../src/bindings";
import * as framework from "../../src/bindings/framework";
import { invoke } from "../../src/bindings/transport";

const quorvel = { commands, events, framework, invoke };
declare global {
  interface Window {
    quorvel: typeof quorvel;
  }
}
window.quorvel = quorvel;
document.title = "ready";
