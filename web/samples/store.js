// Choose and sign: a certificate of the key is picked from Windows' "MY"
// store (getCertInfo; the chooser shows when two or more qualify), its
// details are shown, and a text is signed with its key through the key's CSP
// (Sign), which asks for the user PIN in its own dialog when none is cached.
// Nothing needs a PIN check first: the page works as it opens.
var StoreSample = {
  choose: function () {
    Sample.calls([["getCertInfo"]], function (r) {
      var chosen = r[0];
      if (!chosen.ok) {
        Sample.setValue("subject", "");
        Sample.show("store-output", Sample.line("getCertInfo", chosen));
        return;
      }
      var subject = chosen.value;
      Sample.setValue("subject", subject);
      Sample.calls([["getSerialNumber", subject], ["getSTime", subject], ["getETime", subject],
                    ["getContainerNameByDN", subject], ["getHardId", subject]], function (d) {
        Sample.show("store-output", ["subject: " + subject, Sample.line("serial number", d[0]),
                                     Sample.line("valid from (UTC)", d[1]), Sample.line("valid to (UTC)", d[2]),
                                     Sample.line("container", d[3]), Sample.line("on the key", d[4])]);
      });
    });
  },

  sign: function () {
    var subject = Sample.value("subject");
    if (subject === "") {
      Sample.show("store-output", "choose a certificate first");
      return;
    }
    Sample.calls([["Sign", subject, Sample.value("plain-text")]], function (r) {
      var signed = r[0];
      Sample.setValue("signature", signed.ok ? signed.value : "");
      Sample.show("store-output", signed.ok ? "signed: " + signed.value.length + " Base64 characters"
                                            : Sample.line("Sign", signed));
    });
  }
};
Sample.bind("choose-cert", "store-output", StoreSample.choose);
Sample.bind("sign-text", "store-output", StoreSample.sign);
