// How long the browser tests wait for what they check. A wait ends as soon as the thing is there,
// so its budget only decides how late a hang is reported: budgets are generous and stretch with
// the machine's load, as the C++ tests' do (testing/budget.h), so that a busy machine cannot make
// a correct program miss one. QUORVEL_TEST_BUDGET_SCALE (a factor >= 1) stretches them further.
import { cpus, loadavg } from "node:os";

/** The factor a QUORVEL_TEST_BUDGET_SCALE text gives: a number from 1 to 1000, else 1. */
export function parseBudgetScale(text: string | undefined): number {
  if (text === undefined || text.trim() === "") return 1;
  const value = Number(text);
  return Number.isFinite(value) && value >= 1 ? Math.min(value, 1000) : 1;
}

/** The factor every budget is multiplied by now: the setting times the load average per core
 * (never below 1). */
export function budgetScale(): number {
  const load = loadavg()[0] ?? 0;
  return parseBudgetScale(process.env.QUORVEL_TEST_BUDGET_SCALE) * Math.max(1, load / Math.max(1, cpus().length));
}

/** `ms` (what an idle machine needs with a wide margin) stretched by the present load. */
export const budget = (ms: number): number => Math.ceil(ms * budgetScale());

/** What a wait allows before a hang is reported: a correct program is far quicker. */
export const HANG_BUDGET = 120_000;

/** A window in which something must NOT happen (a late answer replacing a later one): `ms` on an
 * idle machine, longer when it is loaded, so that load does not make the check pass by looking
 * too early. */
export const settle = (ms: number): Promise<void> => new Promise((done) => setTimeout(done, budget(ms)));
