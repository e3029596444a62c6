// Build-time constants. The page build fills them from the generated build
// configuration, the same definition that the native side compiles in, so the
// endpoint table and the origins exist once.

export const PrimaryServerOrigin = __ORBEL_PRIMARY_SERVER_ORIGIN__;

// Endpoints in order of preference: primary, secondary, this machine.
export const ENDPOINTS = Object.freeze(__ORBEL_ENDPOINTS__.map((endpoint) => Object.freeze(endpoint)));
