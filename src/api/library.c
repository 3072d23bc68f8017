/* The shared library itself: every exported function lives in the core
 * archive, which is linked in whole. */
