// The checks of a page's call that both the relay (in the page's tab) and
// the background make before a call goes on: a method name, at most eight
// arguments that are texts, numbers, booleans or null, texts that are valid
// Unicode (a lone surrogate would be changed on the way, unseen), and a
// request within the host's limit (docs/protocol.md).
'use strict';

const TARVEL_PROTOCOL = 1;
const MAX_REQUEST_BYTES = 1 << 20;
const MAX_ARGUMENTS = 8;
const HR_INVALID_ARG = -2147024809;  // E_INVALIDARG
const HR_TOO_LARGE = -2147024888;    // the host's status for a message over its limit

function isWellFormedText(text) {
  if (typeof text.isWellFormed === 'function') return text.isWellFormed();
  return !/[\uD800-\uDFFF]/u.test(text);  // with u, only a surrogate without its pair matches
}

const utf8 = new TextEncoder();

// The UTF-8 size of the request as JSON writes it, without building it.
function requestBytes(origin, method, args) {
  let size = 96 + origin.length + method.length;  // the fixed members, the id and the framing
  for (const arg of args) {
    if (typeof arg !== 'string') size += 24;
    else if (arg.length > MAX_REQUEST_BYTES) return Infinity;  // over the limit whatever its bytes
    else size += 2 + utf8.encode(arg).length + escapes(arg);
  }
  return size;
}

// The bytes JSON's escapes add to a text.
function escapes(text) {
  let extra = 0;
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c === 0x22 || c === 0x5c) extra += 1;
    else if (c < 0x20) extra += 5;
  }
  return extra;
}

// An answer {hr, error} for a call that may not go on, or null when it may.
function refusalOfCall(origin, method, args) {
  if (typeof method !== 'string' || !/^[A-Za-z_][A-Za-z_0-9]{0,63}$/.test(method))
    return {hr: -2147352570, error: 'unknown method'};
  if (!Array.isArray(args)) return {hr: HR_INVALID_ARG, error: 'the arguments are not a list'};
  if (args.length > MAX_ARGUMENTS) return {hr: HR_INVALID_ARG, error: 'too many arguments'};
  for (const arg of args) {
    const kind = typeof arg;
    if (arg !== null && kind !== 'string' && kind !== 'number' && kind !== 'boolean')
      return {hr: HR_INVALID_ARG, error: 'bad argument: only texts, numbers, booleans and null'};
    if (kind === 'number' && !Number.isFinite(arg)) return {hr: HR_INVALID_ARG, error: 'bad argument: a number that is not finite'};
    if (kind === 'string' && !isWellFormedText(arg))
      return {hr: HR_INVALID_ARG, error: 'bad argument: a text that is not valid Unicode (a lone surrogate)'};
  }
  if (requestBytes(origin, method, args) > MAX_REQUEST_BYTES)
    return {hr: HR_TOO_LARGE, error: 'the call is too large: at most 1 MiB reaches the key'};
  return null;
}

const HR_FAIL = -2147467259;  // E_FAIL

// The origins that may ask for the key (the browsers' secure contexts):
// https:, and http: only for the machine itself.
function isSecureOrigin(origin) {
  if (typeof origin !== 'string' || origin.length > 2048) return false;
  if (/^https:\/\/[A-Za-z0-9.\-:[\]]+$/.test(origin)) return true;
  return /^http:\/\/(localhost|127\.0\.0\.1|\[::1\])(:[0-9]{1,5})?$/.test(origin);
}
