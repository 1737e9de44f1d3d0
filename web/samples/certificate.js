// Certificate import and read: a PKCS#12 key pair and certificate, given as
// Base64 text, goes into a container of the key; the certificate is read back
// and its fields shown. Importing needs the user PIN: given in the page it is
// verified first (and cached), otherwise the key's PIN dialog asks for it.
var CertificateSample = {
  FIELDS: [["CN", "ZCOMGetCertCN"], ["O", "ZCOMGetCertO"], ["OU", "ZCOMGetCertOU"], ["L", "ZCOMGetCertL"],
           ["S", "ZCOMGetCertS"], ["C", "ZCOMGetCertC"], ["E", "ZCOMGetCertE"], ["Issuer", "ZCOMGetCertIssuer"],
           ["Valid from", "ZCOMGetSTime"], ["Valid to", "ZCOMGetETime"]],

  importP12: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    var container = Sample.value("container");
    var spec = parseInt(Sample.value("key-spec"), 10);
    var pinCheck = Sample.pinCheck(index, Sample.value("pin"));
    var importCall = ["ZCOMImportCertByData", index, container, spec, Sample.value("p12-password"),
                      Sample.value("p12-data")];
    Sample.setValue("pin", "");
    Sample.setValue("p12-password", "");
    Sample.calls([pinCheck, ["ZCOMListContainers", index]], function (r) {
      var pin = r[0], listed = r[1];
      if (pin !== null && !pin.ok) {
        Sample.show("cert-output", Sample.line("user PIN", pin));
        return;
      }
      var missing = listed.ok && ("|" + listed.value).indexOf("|" + container + "|") < 0;
      Sample.calls([missing ? ["ZCOMCreateContain", index, container] : null, importCall], function (done) {
        var lines = [];
        if (done[0] !== null) lines.push(Sample.line("create container", done[0]));
        lines.push(done[1].ok ? "imported into " + container : Sample.line("ZCOMImportCertByData", done[1]));
        Sample.show("cert-output", lines);
      });
    });
  },

  read: function () {
    var index = parseInt(Sample.value("key-index"), 10);
    var spec = parseInt(Sample.value("key-spec"), 10);
    Sample.calls([["ZCOMReadCert", index, Sample.value("container"), spec]], function (r) {
      var cert = r[0];
      if (!cert.ok) {  // also the empty text of a certificate too long to give
        Sample.show("cert-output", Sample.line("ZCOMReadCert", cert));
        return;
      }
      Sample.setValue("cert-data", cert.value);
      var fields = CertificateSample.FIELDS;
      var asks = [];
      for (var i = 0; i < fields.length; i++) asks.push([fields[i][1], cert.value]);
      Sample.calls(asks, function (values) {
        var lines = ["certificate: " + cert.value.length + " Base64 characters"];
        for (var n = 0; n < fields.length; n++) lines.push(Sample.line(fields[n][0], values[n]));
        Sample.show("cert-output", lines);
      });
    });
  }
};
Sample.bind("import-p12", "cert-output", CertificateSample.importP12);
Sample.bind("read-cert", "cert-output", CertificateSample.read);
