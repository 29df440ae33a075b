// Texts the build puts into the page: the core's loader (with its WebAssembly inside), the
// worker's programme, and, inside the worker's programme, the encoder module's loader.
declare module 'nw:core-source' {
  const text: string;
  export default text;
}
declare module 'nw:worker-source' {
  const text: string;
  export default text;
}
declare module 'nw:encoder-source' {
  const text: string;
  export default text;
}
