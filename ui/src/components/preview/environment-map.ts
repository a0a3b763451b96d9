// Where the build puts the generated HDR environment map that lights the 3-D preview.
export const ENVIRONMENT_MAP_URL = "/assets/environment.hdr";
