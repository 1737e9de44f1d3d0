// tarvel.js: one script API for pages over every road to the Tarvel key
// object: the ActiveX control (Internet Explorer, and cscript), the Tarvel
// browser extension (window.tarvel, in Chromium), the NPAPI plug-in
// (<embed type="application/NPTarvel58214">), and roads added later through
// Tarvel.addRoad.
//
//   var t = Tarvel.open();                 // finds or creates the object
//   var r = t.call("ZCOMGetKeyLabel", 0);  // any method by name
//
// On the extension's road calls are asynchronous (t.async is true): call()
// gives a promise of the result. t.request(method, [args], callback) works on
// every road: it calls back at once on the others, on arrival on that one.
//   r.ok      true when the method succeeded
//   r.value   the result: numbers as numbers, texts as texts (null on failure)
//   r.status  on failure the status as an unsigned 32-bit number, else null
//   r.text    what the status means (docs/methods.md), "" on success
//   r.retries for the PIN methods: the tries left after a rejected PIN
//   r.raw     exactly what the object returned (or undefined when it threw)
//   r.error   the exception the call raised, if any
//
// Written in ECMAScript 3 so that it runs in old browsers and in Windows
// Script Host (JScript): no let/const, arrow functions, JSON or Array extras.
var Tarvel = (function (global) {
  var CLSID = "C9AE6131-B124-43DD-89A4-CF9C91E0BAF4";
  var PROGID = "Tarvel.ZTarvel";
  var MIME = "application/NPTarvel58214";
  var ELEMENT_ID = "tarvel";

  // What Tarvel.open() throws when no road fits (e.number; REGDB_E_CLASSNOTREG).
  var NO_ROAD = 0x80040154;

  // Status codes and what they mean: every status of the tables of
  // docs/methods.md (ctest's page_api_reference check holds them in line).
  var STATUS_TEXTS = {
    "00000001": "ReadBuffer: no present key has that serial (plug-in two-pass methods: the second pass did not fit)",
    "00009000": "the key's status word for success",
    "80100070": "key index outside 0..7 (or an empty subject text)",
    "E0020007": "the key library cannot be loaded or lacks an entry point",
    "E0020009": "no present key at that index, or nothing found",
    "E002000A": "no drive answers as the key's drive (KeyDriveId setting missing, or no such drive)",
    "8800003D": "the PIN dialog was cancelled",
    "88000037": "the PKCS#12 file has no path or cannot be read",
    "80070057": "argument refused: too long for its buffer, or malformed",
    "8007000E": "out of memory",
    "8000FFFF": "unexpected failure inside the method",
    "80004005": "the key could not be opened",
    "80004001": "the method is not in this build",
    "80020006": "the method does not exist on this road",
    "8002000E": "wrong number of arguments",
    "80020005": "an argument of the wrong type",
    "80040154": "no road to the key object: no ActiveX, no Tarvel extension, no plug-in",
    "00006FF0": "the exchange with the key's drive failed",
    "80100001": "internal error of the key library",
    "80100002": "the operation was cancelled",
    "80100003": "the session handle is not valid",
    "80100004": "a parameter was refused by the key library",
    "80100008": "a buffer is too small",
    "80100009": "no such reader",
    "8010000C": "no key in the reader",
    "80100017": "the reader cannot be used",
    "8010001D": "the smart card service is not running",
    "80100069": "the key was removed",
    "8010006B": "wrong PIN",
    "8010006C": "PIN locked",
    "A0010001": "entry point not supported by the simulated key",
    "A0010002": "bad argument (simulated key)",
    "A0010003": "buffer too small (simulated key)",
    "A0010004": "unknown reader, or no usable key in it",
    "A0010005": "not a session of this process, or closed",
    "A0010006": "the key has left its reader",
    "A0010007": "wrong PIN",
    "A0010008": "PIN locked",
    "A0010009": "the operation needs a verified PIN",
    "A001000A": "not found",
    "A001000B": "already exists",
    "A001000C": "the simulated key's store cannot be used",
    "A001000D": "another program holds the key",
    "A001000E": "the key is full",
    "A001000F": "transaction calls out of order",
    "A0010010": "the PKCS#12 password does not open the data",
    "A0010011": "malformed certificate or PKCS#12",
    "A0010012": "more data than the RSA key takes",
    "A0010013": "a cipher text or signature the key does not open",
    "A0010014": "a file offset, length, size or identifier outside its file",
    "A0010015": "the file's right asks for a PIN not verified on the session",
    "A0010016": "the simulated key's store file is damaged",
    "0A000001": "SKF: general failure",
    "0A000002": "SKF: unknown error",
    "0A000003": "SKF: function not supported",
    "0A000004": "SKF: file error",
    "0A000005": "SKF: invalid handle",
    "0A000006": "SKF: invalid parameter",
    "0A000010": "SKF: data longer than the file",
    "0A000020": "SKF: buffer too small",
    "0A000023": "SKF: device removed",
    "0A000024": "SKF: wrong PIN",
    "0A000025": "SKF: PIN locked",
    "0A00002D": "SKF: rights denied",
    "0A00002E": "SKF: no application",
    "0A000031": "SKF: no such file"
  };

  // The plug-in's fixed answers to argument errors.
  var PLUGIN_TEXTS = {
    "\u53c2\u6570\u9519\u8bef": [0x80070057, "wrong number of arguments, or input refused (too long, or a text holding a NUL)"],
    "\u8bf7\u8f93\u5165\u5b57\u7b26\u4e32": [0x80020005, "an argument must be a string"],
    "PIN\u7801\u8f93\u5165\u5b57\u7b26\u4e32": [0x80020005, "the PIN must be a string"],
    "\u8f93\u5165\u5199\u5165\u7684\u5b57\u7b26\u4e32": [0x80020005, "the content must be a string"],
    "\u5206\u914d\u5185\u5b58\u9519\u8bef": [0x8007000E, "out of memory"]
  };

  // Result forms, those of the table "Failure forms" of docs/methods.md:
  //   n  number, a failure is a negative status
  //   s  state: 0 success, anything else the failing status
  //   r  PIN: -1 accepted, >= 0 rejected (tries left), < 0 a status
  //   t  text, a failure is the decimal text of a status; "" is a value
  //   e  text, a failure is the decimal text of a status or "" (EMPTY_TEXTS)
  //   p  text with no failure form (a method of a road added later)
  //   v  no result
  //   f  fixed values: ok when the value is one of the method's own (FIXED)
  // P marks the methods the plug-in offers.
  var METHODS = {
    GetDeviceCount: "nP", getHardId: "e", CheckUserPin: "f", ChangeUserPin: "f", CreateKeyFile: "s",
    DeleteKeyFile: "s", WriteKeyFile: "v", test: "v", getKeySN: "tP", tarvel: "f", CheckKeyWorkStatus: "fP",
    ZWSSLClear: "v", ZWSSLClearXs: "v", ZWSSLClearXsDQ: "f", ZWGetCspName: "e", VerifyUserPin: "f",
    GetUkeyDriveVersion: "e", ZWWriteSection: "v", ZWWriteSectionDQ: "f", ZWReadSection: "e", getCertInfo: "e",
    getVersion: "e", getSerialNumber: "e", getSTime: "e", getETime: "e", Sign: "e", getPublicKey: "e",
    getCertFile: "e", DeleteConInIE: "s", DelOldCert: "s", initKey: "f", initKeyEx: "f", GetCertCN: "t",
    ZCOMGetKeyLabel: "tP", ZCOMGetPCode: "nP", ZCOMGetTotalSize: "nP", ZCOMGetFreeSize: "nP",
    ZCOMGetKeySerial: "tP", ZCOMFormatKey: "s", ZCOMChangeUserPin: "rP", ZCOMCheckUserPin: "rP",
    ZCOMUnlockUserPin: "rP", ZCOMChangeAdminPin: "r", ZCOMCheckAdminPin: "r", ZCOMCreateFile: "sP",
    ZCOMReadFile: "tP", ZCOMWriteFile: "sP", ZCOMDelFile: "sP", ZCOMWriteKeySerial: "sP", ZCOMGetContainNum: "nP",
    ZCOMGetContainName: "t", ZCOMCreateContain: "sP", ZCOMDelContain: "sP", ZCOMImportCert: "sP",
    ZCOMReadCert: "eP", ZCOMGetCertCN: "tP", ZCOMGetCertVersion: "t", ZCOMGetSTime: "tP", ZCOMGetETime: "tP",
    ZCOMRSAEnCrypt: "eP", ZCOMRSADeCrypt: "tP", ZCOMExportRSAPubKey: "eP", ZCOMHashAlg: "tP", ZCOMCertLen: "n",
    ZCOMListContainers: "tP", ZCOMGetCertIssuer: "tP", ZCOMZSGenRSA: "sP", ZCOMRSAEncryptSoft: "eP",
    ZCOMRSASign: "eP", ZCOMRSAVerify: "tP", ZCOMRSAVerifySoft: "tP", ZCOMGetFileSize: "nP",
    ZCOMImportCertByData: "sP", SetTime: "s", getRealTime: "e", getContainerNameByDN: "e", ZCOMGetCertE: "tP",
    ZCOMGetCertOU: "tP", ZCOMGetCertO: "tP", ZCOMGetCertL: "tP", ZCOMGetCertS: "tP", ZCOMGetCertC: "tP",
    GetFirstKeySN: "e", CertGrant: "s", EnumKey: "tP", WriteBuffer: "sP", ReadBuffer: "tP", destoryKey: "sP",
    setUserID: "f", getUserID: "e", Func: "vP"
  };
  var PLUGIN_ONLY = { Func: true };

  // What the empty text means where it is a failure (the methods of form e).
  var EMPTY_TEXTS = {
    GetFirstKeySN: "no present key of that product code",
    ZWReadSection: "no text: no certificate chosen by getCertInfo, or its key cannot be read",
    getUserID: "no identifier: wrong PIN, no file, or an empty identifier",
    ZCOMReadCert: "no certificate text: the certificate is longer than 3069 bytes",
    ZCOMExportRSAPubKey: "no result: the result is longer than 2047 Base64 characters",
    ZCOMRSAEnCrypt: "no result: the text is missing, or the result is longer than 2047 Base64 characters",
    ZCOMRSASign: "no result: the text is missing, or the result is longer than 2047 Base64 characters",
    ZCOMRSAEncryptSoft: "no result: the text is missing, or the result is longer than 2047 Base64 characters",
    ZWGetCspName: "the text is missing from the DLL's resources",
    GetUkeyDriveVersion: "the text is missing from the DLL's resources",
    getRealTime: "no clock read: no key recognised, or listing or reading failed",
    getCertInfo: "no certificate chosen: none qualifies, no key attached, or the chooser was cancelled",
    getVersion: "no certificate of that subject",
    getSerialNumber: "no certificate of that subject",
    getSTime: "no certificate of that subject",
    getETime: "no certificate of that subject",
    getPublicKey: "no certificate of that subject",
    getContainerNameByDN: "no certificate of that subject",
    Sign: "no signature (no such certificate, no PIN given, or the key refused)",
    getHardId: "no serial: no certificate chosen by getCertInfo, or its key cannot be read",
    getCertFile: "no certificate: none chosen by getCertInfo, or its key cannot be read"
  };

  // The meanings of the fixed values; the first listed values are success.
  var FIXED = {
    tarvel: { ok: [1], texts: { "0": "no key present", "-1": "key software, CSP name or CSP registration missing" } },
    CheckKeyWorkStatus: { ok: [1, 0], texts: { "0": "no key present" } },
    CheckUserPin: { ok: [0], retries: true, texts: { "87": "the PIN text is missing" } },
    ChangeUserPin: { ok: [0], retries: true, texts: { "87": "a PIN text is missing" } },
    VerifyUserPin: { ok: [0], texts: { "0": "", "1": "PIN rejected", "2": "the PIN dialog was not confirmed" } },
    ZWSSLClearXsDQ: { ok: [1], texts: {} },
    ZWWriteSectionDQ: { ok: [1], texts: { "0": "no key present", "-1": "refused or not written" } },
    initKey: { ok: [0], texts: { "1": "failed (the message box told why)" } },
    initKeyEx: { ok: [], texts: { "0": "does nothing" } },
    setUserID: { ok: [0], texts: { "1": "not written (wrong PIN, no key, or key error)" } }
  };

  function hex8(status) {
    var text = (status >>> 0).toString(16).toUpperCase();
    while (text.length < 8) text = "0" + text;
    return text;
  }

  function statusText(status) {
    if (status === null || status === undefined) return "";
    var known = STATUS_TEXTS[hex8(status)];
    return known !== undefined ? known : "status 0x" + hex8(status) + " of the key library";
  }

  // Whether a text result's number is a status: the top bit set, or a known
  // status of the SKF library (0x0A0000xx). Small known codes (1, 0x6FF0,
  // 0x9000) never come as texts, and a text such as "1" is data.
  function isStatusValue(status) {
    var value = status >>> 0;
    return value >= 0x80000000 || (value >= 0x01000000 && STATUS_TEXTS[hex8(value)] !== undefined);
  }

  function triesLeft(count) {
    return count + (count === 1 ? " try left" : " tries left");
  }

  // A decimal text that names a status: unsigned (ActiveX) or signed (plug-in).
  function statusOfText(text) {
    if (typeof text !== "string" || !/^-?\d{1,10}$/.test(text)) return null;
    var value = parseInt(text, 10);
    if (value > 4294967295 || value < -2147483648) return null;
    return isStatusValue(value) ? value >>> 0 : null;
  }

  function isIn(list, value) {
    for (var i = 0; i < list.length; i++) if (list[i] === value) return true;
    return false;
  }

  function makeResult(method, road, raw) {
    return { method: method, road: road, ok: true, value: null, status: null, text: "", retries: null, raw: raw,
             error: null };
  }

  function fail(result, status, text) {
    result.ok = false;
    result.value = null;
    result.status = status === null ? null : status >>> 0;
    result.text = text !== undefined ? text : statusText(status);
    return result;
  }

  // The number a road gave for a numeric result: a number, or the plug-in's text.
  function numberOf(raw) {
    if (typeof raw === "number") return raw;
    if (typeof raw === "string" && /^-?\d+$/.test(raw)) return parseInt(raw, 10);
    return null;
  }

  function kindOf(method) {
    var entry = METHODS[method];
    return entry === undefined ? "p" : entry.charAt(0);
  }

  // Turns what a road returned into the one result form. Roads added later
  // (the extension) use it too, so that every road answers alike.
  function interpret(method, road, raw) {
    var result = makeResult(method, road, raw);
    var kind = kindOf(method);
    if (road === "plugin" && typeof raw === "string" && PLUGIN_TEXTS[raw] !== undefined)
      return fail(result, PLUGIN_TEXTS[raw][0], PLUGIN_TEXTS[raw][1] + " (" + raw + ")");
    if (road === "plugin" && raw === "" && (method === "ZCOMCreateFile" || method === "ZCOMWriteFile"))
      return fail(result, 0x80070057, "wrong number of arguments");
    if (kind === "v") return result;
    if (kind === "p") {
      result.value = raw === undefined || raw === null ? "" : String(raw);
      return result;
    }
    if (kind === "t" || kind === "e") {
      var text = raw === undefined || raw === null ? "" : String(raw);
      var status = statusOfText(text);
      if (status !== null) return fail(result, status);
      if (kind === "e" && text === "") return fail(result, null, EMPTY_TEXTS[method]);
      // The plug-in's ReadBuffer and its ActiveX twin give "1" for a serial of no present key.
      if (method === "ReadBuffer" && text === "1") return fail(result, 1, "no present key has that serial");
      result.value = text;
      return result;
    }
    var number = numberOf(raw);
    if (number === null) return fail(result, 0x80020005, "the object returned no number");
    if (kind === "n") {
      if (number < 0) return fail(result, number);
      result.value = number;
      return result;
    }
    if (kind === "s") {
      if (number !== 0) return fail(result, number);
      result.value = 0;
      return result;
    }
    if (kind === "r") {
      if (number === -1) {
        result.value = -1;
        return result;
      }
      if (number >= 0) {
        fail(result, null, number === 0 ? "PIN rejected or locked: no tries left (or the key could not be reached)"
                                        : "PIN rejected: " + triesLeft(number));
        result.retries = number;
        result.value = number;
        return result;
      }
      return fail(result, number);
    }
    // Fixed values.
    var fixed = FIXED[method];
    if (isIn(fixed.ok, number)) {
      result.value = number;
      result.text = fixed.texts[String(number)] || "";
      return result;
    }
    if (fixed.texts[String(number)] !== undefined) {
      fail(result, null, fixed.texts[String(number)]);
      result.value = number;
      return result;
    }
    if (fixed.retries && number > 0 && number < 0x10000) {
      fail(result, null, "PIN rejected: " + triesLeft(number));
      result.retries = number;
      result.value = number;
      return result;
    }
    return fail(result, number);
  }

  // A call that threw: its error number is the status.
  function interpretError(method, road, error) {
    var result = makeResult(method, road, undefined);
    var message = error && error.message ? error.message : String(error);
    if (error && typeof error.number === "number" && error.number !== 0)
      fail(result, error.number, statusText(error.number) + (message ? " (" + message + ")" : ""));
    else if (road === "plugin")  // a browser's exception carries no status: the plug-in reported a failure
      fail(result, 0x80004005, "the call failed: a wrong number of arguments, input the method refused (too long, " +
           "or a text holding a NUL), or a failing operation" + (message ? " (" + message + ")" : ""));
    else
      fail(result, 0x80004005, "the call failed" + (message ? " (" + message + ")" : ""));
    result.error = error;
    return result;
  }

  // Calls a method of a script object by name with up to eight arguments
  // (host objects do not all offer apply).
  function invoke(target, name, a) {
    switch (a.length) {
      case 0: return target[name]();
      case 1: return target[name](a[0]);
      case 2: return target[name](a[0], a[1]);
      case 3: return target[name](a[0], a[1], a[2]);
      case 4: return target[name](a[0], a[1], a[2], a[3]);
      case 5: return target[name](a[0], a[1], a[2], a[3], a[4]);
      case 6: return target[name](a[0], a[1], a[2], a[3], a[4], a[5]);
      case 7: return target[name](a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
      default: return target[name](a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    }
  }

  function offers(road, method) {
    if (METHODS[method] === undefined) return false;
    if (road === "plugin") return METHODS[method].indexOf("P") > 0;
    return !PLUGIN_ONLY[method];
  }

  function argumentsFrom(args, start) {
    var list = [];
    for (var i = start; i < args.length; i++) list.push(args[i]);
    return list;
  }

  // A session on one object of the ActiveX or the plug-in road.
  function Session(object, road) {
    this.object = object;
    this.road = road;
    this.async = false;
  }

  // call(method, arg...): the result in the one form.
  Session.prototype.call = function (method) {
    return this.apply(method, argumentsFrom(arguments, 1));
  };

  // apply(method, [args]): the same with the arguments in an array.
  Session.prototype.apply = function (method, args) {
    if (!offers(this.road, method)) {
      var refused = makeResult(method, this.road, undefined);
      return fail(refused, 0x80020006, "the " + this.road + " road has no method " + method);
    }
    var raw;
    try {
      raw = invoke(this.object, method, args || []);
    } catch (e) {
      return interpretError(method, this.road, e);
    }
    return interpret(method, this.road, raw);
  };

  Session.prototype.offers = function (method) {
    return offers(this.road, method);
  };

  // request(method, [args], callback): callback(result), on every road.
  Session.prototype.request = function (method, args, callback) {
    return then(this.apply(method, args), callback);
  };

  function isThenable(value) {
    return value !== null && (typeof value === "object" || typeof value === "function") &&
           typeof value.then === "function";
  }

  // then(resultOrPromise, callback): callback with the result, at once for a
  // result, on resolution for a promise (or any object with a then method).
  function then(value, callback) {
    if (isThenable(value)) return value.then(callback);
    return callback(value);
  }

  // Where the page has no Promise (Windows Script Host), the extension
  // session's calls give this small stand-in: then(callback) calls back once
  // the result is there and gives a stand-in of the callback's value.
  function Later() {
    this.settled = false;
    this.value = undefined;
    this.waiting = [];
  }

  Later.prototype.settle = function (value) {
    if (this.settled) return;
    if (isThenable(value)) {
      var self = this;
      value.then(function (inner) { self.settle(inner); });
      return;
    }
    this.settled = true;
    this.value = value;
    var waiting = this.waiting;
    this.waiting = [];
    for (var i = 0; i < waiting.length; i++) waiting[i](value);
  };

  Later.prototype.then = function (callback) {
    var next = new Later();
    var run = function (value) { next.settle(typeof callback === "function" ? callback(value) : value); };
    if (this.settled) run(this.value);
    else this.waiting.push(run);
    return next;
  };

  function promiseOf(start) {
    if (typeof Promise === "function") return new Promise(start);
    var later = new Later();
    start(function (value) { later.settle(value); });
    return later;
  }

  // window.tarvel of the Tarvel extension, when the page has it.
  function extensionApi() {
    var w = typeof window !== "undefined" && window ? window : null;
    var api = w ? w.tarvel : null;
    return api && api.road === "extension" && typeof api.call === "function" ? api : null;
  }

  // The extension passes each call to the Tarvel host, which calls the ActiveX
  // object and answers {hr, result} or {hr, error}: the result follows the
  // ActiveX rules; an error, or a failing hr, is a failure with that status.
  function interpretAnswer(method, answer) {
    if (answer === null || typeof answer !== "object") {
      var none = makeResult(method, "extension", undefined);
      return fail(none, 0x80004005, "the extension gave no answer");
    }
    var hr = typeof answer.hr === "number" ? answer.hr : 0;
    var failed = (hr >>> 0) >= 0x80000000 || answer.error !== undefined;
    if (!failed) {
      var result = interpret(method, "extension", answer.result);
      result.answer = answer;
      return result;
    }
    var refused = makeResult(method, "extension", answer.result);
    var status = (hr >>> 0) >= 0x80000000 ? hr : 0x80004005;
    fail(refused, status, typeof answer.error === "string" && answer.error !== "" ? answer.error
                                                                                 : statusText(status));
    refused.error = answer.error !== undefined ? answer.error : null;
    refused.answer = answer;
    return refused;
  }

  // A session on the extension's window.tarvel: call() gives a promise.
  function ExtensionSession(api) {
    this.api = api;
    this.road = "extension";
    this.async = true;
  }

  ExtensionSession.prototype.call = Session.prototype.call;
  ExtensionSession.prototype.offers = Session.prototype.offers;
  ExtensionSession.prototype.request = Session.prototype.request;

  ExtensionSession.prototype.apply = function (method, args) {
    var api = this.api;
    return promiseOf(function (resolve) {
      if (!offers("extension", method)) {
        var refused = makeResult(method, "extension", undefined);
        resolve(fail(refused, 0x80020006, "the extension road has no method " + method));
        return;
      }
      var answer;
      try {
        answer = api.call(method, args || []);
      } catch (e) {
        resolve(interpretError(method, "extension", e));
        return;
      }
      if (!isThenable(answer)) {
        resolve(interpretAnswer(method, answer));
        return;
      }
      answer.then(function (value) { resolve(interpretAnswer(method, value)); },
                  function (error) { resolve(interpretError(method, "extension", error)); });
    });
  };

  // The roads, tried in order by open(). A road is { name, detect(options),
  // open(options) -> session }. A session answers call(method, arg...) with
  // a result, or (a road whose calls are asynchronous, such as the browser
  // extension) with a promise of one; session.async tells which.
  var roads = [];

  function addRoad(road, first) {
    if (first) roads.unshift(road);
    else roads.push(road);
  }

  function pageDocument(options) {
    if (options.document) return options.document;
    return typeof document !== "undefined" && document ? document : null;
  }

  function hasActiveX() {
    return typeof ActiveXObject !== "undefined" || (global && "ActiveXObject" in global);
  }

  function hasPlugin() {
    var nav = typeof navigator !== "undefined" ? navigator : null;
    return !!(nav && nav.mimeTypes && nav.mimeTypes[MIME]);
  }

  function tagOf(element) {
    try {
      return String(element.tagName || "").toUpperCase();
    } catch (e) {
      return "";  // an ActiveX object itself has no tagName
    }
  }

  // The page's element with the id, or a new one of the road's kind.
  function findOrCreate(doc, options, road) {
    var id = options.id || ELEMENT_ID;
    var element = doc.getElementById(id);
    if (element) return element;
    var holder = options.container || doc.body;
    if (road === "activex") {
      holder.insertAdjacentHTML("beforeEnd", "<object id=\"" + id + "\" classid=\"clsid:" + CLSID +
                                "\" width=\"0\" height=\"0\"></object>");
    } else {
      element = doc.createElement("embed");
      element.id = id;
      element.type = MIME;
      element.width = 1;
      element.height = 1;
      element.style.position = "absolute";
      element.style.left = "-100px";
      holder.appendChild(element);
    }
    return doc.getElementById(id);
  }

  addRoad({
    name: "activex",
    detect: function (options) {
      if (options.object) return options.road === "activex" || (!options.road && tagOf(options.object) !== "EMBED");
      return options.road === "activex" || (!options.road && hasActiveX());
    },
    open: function (options) {
      if (options.object) return new Session(options.object, "activex");
      var doc = pageDocument(options);
      // Without a page (Windows Script Host) the object is made from its ProgID.
      if (!doc) return new Session(new ActiveXObject(PROGID), "activex");
      return new Session(findOrCreate(doc, options, "activex"), "activex");
    }
  });

  // In a browser with the Tarvel extension; before the plug-in, which the
  // same browser may still list.
  addRoad({
    name: "extension",
    detect: function (options) {
      if (options.object) return false;
      return extensionApi() !== null && (options.road === "extension" || !options.road);
    },
    open: function () {
      return new ExtensionSession(extensionApi());
    }
  });

  addRoad({
    name: "plugin",
    detect: function (options) {
      if (options.object) return options.road === "plugin" || (!options.road && tagOf(options.object) === "EMBED");
      return options.road === "plugin" || (!options.road && hasPlugin());
    },
    open: function (options) {
      if (options.object) return new Session(options.object, "plugin");
      return new Session(findOrCreate(pageDocument(options), options, "plugin"), "plugin");
    }
  });

  // open(options): a session on the first road that fits. options (all
  // optional): road ("activex", "extension", "plugin", or a road added later), object (an
  // object or element already made), document, id (of the element, default
  // "tarvel"), container (where a new element goes, default the body).
  function open(options) {
    options = options || {};
    for (var i = 0; i < roads.length; i++) {
      if (options.road && roads[i].name !== options.road) continue;
      if (roads[i].detect(options)) return roads[i].open(options);
    }
    var error = new Error("Tarvel: no road to the key object (no ActiveX, no Tarvel extension, no plug-in for " +
                          MIME + ")");
    error.number = NO_ROAD | 0;  // as the script hosts give statuses: signed
    error.status = NO_ROAD;
    throw error;
  }

  // A one-line account of a result, for pages and logs.
  function describe(result) {
    if (result.ok) return result.method + ": " + (result.value === null ? "done" : String(result.value));
    if (result.status === null) return result.method + ": " + result.text;
    return result.method + ": failed, status 0x" + hex8(result.status) + " (" + result.text + ")";
  }

  return {
    CLSID: CLSID,
    PROGID: PROGID,
    MIME: MIME,
    open: open,
    addRoad: addRoad,
    then: then,
    interpret: interpret,
    interpretError: interpretError,
    statusText: statusText,
    hex: function (status) { return "0x" + hex8(status); },
    describe: describe,
    methods: function (road) {
      var names = [];
      for (var name in METHODS) if (METHODS.hasOwnProperty(name) && offers(road || "activex", name)) names.push(name);
      return names;
    }
  };
})(this);
