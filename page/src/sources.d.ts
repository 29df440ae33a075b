// Texts the build puts into the page: the core's loader (with its WebAssembly inside) and the
// worker's programme.
declare module 'nw:core-source' {
  const text: string;
  export default text;
}
declare module 'nw:worker-source' {
  const text: string;
  export default text;
}
