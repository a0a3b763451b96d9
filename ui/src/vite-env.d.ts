/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly ANALYTICS_MEASUREMENT_ID?: string;
  readonly ZINDO_ACCOUNT_HOST?: string;
  readonly ZINDO_WEB_HOST?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
