// Sign and verify: a 1024-bit RSA pair is made in a container of the key, a
// text is signed on the key, the signature is verified on the key and, with
// the exported public key, in software. Signing needs the user PIN (verified
// first when given, otherwise asked for by the key's PIN dialog).
var SignSample = {
  prepare: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var container = Sample.value("container");
    var spec = parseInt(Sample.value("key-spec"), 10);
    var pin = Sample.checkPin(index, Sample.value("pin"));
    Sample.setValue("pin", "");
    if (pin !== null && !pin.ok) {
      Sample.show("sign-output", Sample.line("user PIN", pin));
      return;
    }
    var lines = [];
    var listed = t.call("ZCOMListContainers", index);
    if (listed.ok && ("|" + listed.value).indexOf("|" + container + "|") < 0)
      lines.push(Sample.line("create container", t.call("ZCOMCreateContain", index, container)));
    lines.push(Sample.line("generate key pair", t.call("ZCOMZSGenRSA", index, container, spec)));
    var publicKey = t.call("ZCOMExportRSAPubKey", index, container, spec);
    if (publicKey.ok) Sample.setValue("public-key", publicKey.value);
    lines.push(publicKey.ok ? "public key exported" : Sample.line("ZCOMExportRSAPubKey", publicKey));
    Sample.show("sign-output", lines);
  },

  sign: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var signed = t.call("ZCOMRSASign", index, Sample.value("container"), String(Sample.value("key-spec")),
                        Sample.value("plain-text"));
    if (signed.ok) Sample.setValue("signature", signed.value);
    Sample.show("sign-output", signed.ok ? "signed: " + signed.value.length + " Base64 characters"
                                         : Sample.line("ZCOMRSASign", signed));
  },

  verify: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var onKey = t.call("ZCOMRSAVerify", index, Sample.value("container"), String(Sample.value("key-spec")),
                       Sample.value("signature"));
    var soft = t.call("ZCOMRSAVerifySoft", Sample.value("signature"), Sample.value("public-key"));
    var expected = Sample.value("plain-text");
    Sample.show("sign-output", [
      onKey.ok ? "on the key: " + (onKey.value === expected ? "valid" : "signs another text: " + onKey.value)
               : Sample.line("on the key", onKey),
      soft.ok ? "in software: " + (soft.value === expected ? "valid" : "signs another text: " + soft.value)
              : Sample.line("in software", soft)]);
  }
};
Sample.bind("prepare-key", "sign-output", SignSample.prepare);
Sample.bind("sign-text", "sign-output", SignSample.sign);
Sample.bind("verify-signature", "sign-output", SignSample.verify);
