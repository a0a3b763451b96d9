/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly ANALYTICS_MEASUREMENT_ID?: string;
  readonly ZINDO_ACCOUNT_HOST?: string;
  readonly ZINDO_WEB_BASE?: string;
  readonly ZINDO_PRIVACY_POLICY_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
