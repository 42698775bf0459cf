// The demo's two failure forms: book commands throw a plain error whose text starts
// with the code; instance, kernel and unknown-command failures are {code, message}.
export function bookError(text) {
  return new Error(text);
}

export function codedError(code, message) {
  return { code, message };
}
