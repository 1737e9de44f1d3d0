// Sign and verify: a 1024-bit RSA pair is made in a container of the key, a
// text is signed on the key, the signature is verified on the key and, with
// the exported public key, in software. Signing needs the user PIN (verified
// first when given, otherwise asked for by the key's PIN dialog).
var SignSample = {
  prepare: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    var container = Sample.value("container");
    var spec = parseInt(Sample.value("key-spec"), 10);
    var pinCheck = Sample.pinCheck(index, Sample.value("pin"));
    Sample.setValue("pin", "");
    Sample.calls([pinCheck, ["ZCOMListContainers", index]], function (r) {
      var pin = r[0], listed = r[1];
      if (pin !== null && !pin.ok) {
        Sample.show("sign-output", Sample.line("user PIN", pin));
        return;
      }
      var missing = listed.ok && ("|" + listed.value).indexOf("|" + container + "|") < 0;
      Sample.calls([missing ? ["ZCOMCreateContain", index, container] : null,
                    ["ZCOMZSGenRSA", index, container, spec],
                    ["ZCOMExportRSAPubKey", index, container, spec]], function (done) {
        var lines = [];
        if (done[0] !== null) lines.push(Sample.line("create container", done[0]));
        lines.push(Sample.line("generate key pair", done[1]));
        var publicKey = done[2];
        if (publicKey.ok) Sample.setValue("public-key", publicKey.value);
        lines.push(publicKey.ok ? "public key exported" : Sample.line("ZCOMExportRSAPubKey", publicKey));
        Sample.show("sign-output", lines);
      });
    });
  },

  sign: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    Sample.calls([["ZCOMRSASign", index, Sample.value("container"), String(Sample.value("key-spec")),
                   Sample.value("plain-text")]], function (r) {
      var signed = r[0];
      if (signed.ok) Sample.setValue("signature", signed.value);
      Sample.show("sign-output", signed.ok ? "signed: " + signed.value.length + " Base64 characters"
                                           : Sample.line("ZCOMRSASign", signed));
    });
  },

  verify: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    var expected = Sample.value("plain-text");
    Sample.calls([["ZCOMRSAVerify", index, Sample.value("container"), String(Sample.value("key-spec")),
                   Sample.value("signature")],
                  ["ZCOMRSAVerifySoft", Sample.value("signature"), Sample.value("public-key")]], function (r) {
      var onKey = r[0], soft = r[1];
      Sample.show("sign-output", [
        onKey.ok ? "on the key: " + (onKey.value === expected ? "valid" : "signs another text: " + onKey.value)
                 : Sample.line("on the key", onKey),
        soft.ok ? "in software: " + (soft.value === expected ? "valid" : "signs another text: " + soft.value)
                : Sample.line("in software", soft)]);
    });
  }
};
Sample.bind("prepare-key", "sign-output", SignSample.prepare);
Sample.bind("sign-text", "sign-output", SignSample.sign);
Sample.bind("verify-signature", "sign-output", SignSample.verify);
