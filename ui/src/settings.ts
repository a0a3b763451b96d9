// Build settings of the interface (environment variables of the build, empty when unset).

/** The analytics service's measurement id ("G-" and 10 letters and digits); empty: no analytics. */
export const ANALYTICS_MEASUREMENT_ID: string = import.meta.env.ANALYTICS_MEASUREMENT_ID ?? "";

/** The marketplace's account site, which holds the user's library page. */
export const ZINDO_ACCOUNT_HOST: string = import.meta.env.ZINDO_ACCOUNT_HOST || "accounts.zindo.example";

export const ZINDO_LIBRARY_URL = `https://${ZINDO_ACCOUNT_HOST}/library`;

// Item views: the marketplace's top page, linked from the home screen's logo.
export const ZINDO_WEB_BASE: string = import.meta.env.ZINDO_WEB_BASE || "https://zindo.net";
// item dialog: the marketplace's web domain, under which shops and item pages live.
export const ZINDO_WEB_HOST: string = new URL(ZINDO_WEB_BASE).host;

// Set-up wizard: the publisher's privacy-policy page, opened from the welcome step.
export const PRIVACY_POLICY_URL: string = import.meta.env.ZINDO_PRIVACY_POLICY_URL || `${ZINDO_WEB_BASE}/privacy`;
