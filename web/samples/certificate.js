// Certificate import and read: a PKCS#12 key pair and certificate, given as
// Base64 text, goes into a container of the key; the certificate is read back
// and its fields shown. Importing needs the user PIN: given in the page it is
// verified first (and cached), otherwise the key's PIN dialog asks for it.
var CertificateSample = {
  FIELDS: [["CN", "ZCOMGetCertCN"], ["O", "ZCOMGetCertO"], ["OU", "ZCOMGetCertOU"], ["L", "ZCOMGetCertL"],
           ["S", "ZCOMGetCertS"], ["C", "ZCOMGetCertC"], ["E", "ZCOMGetCertE"], ["Issuer", "ZCOMGetCertIssuer"],
           ["Valid from", "ZCOMGetSTime"], ["Valid to", "ZCOMGetETime"]],

  importP12: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var container = Sample.value("container");
    var lines = [];
    var pin = Sample.checkPin(index, Sample.value("pin"));
    Sample.setValue("pin", "");
    if (pin !== null && !pin.ok) {
      Sample.show("cert-output", Sample.line("user PIN", pin));
      return;
    }
    var listed = t.call("ZCOMListContainers", index);
    if (listed.ok && ("|" + listed.value).indexOf("|" + container + "|") < 0)
      lines.push(Sample.line("create container", t.call("ZCOMCreateContain", index, container)));
    var spec = parseInt(Sample.value("key-spec"), 10);
    var imported = t.call("ZCOMImportCertByData", index, container, spec, Sample.value("p12-password"),
                          Sample.value("p12-data"));
    Sample.setValue("p12-password", "");
    lines.push(imported.ok ? "imported into " + container : Sample.line("ZCOMImportCertByData", imported));
    Sample.show("cert-output", lines);
  },

  read: function () {
    var t = Sample.session();
    var index = parseInt(Sample.value("key-index"), 10);
    var spec = parseInt(Sample.value("key-spec"), 10);
    var cert = t.call("ZCOMReadCert", index, Sample.value("container"), spec);
    if (!cert.ok || cert.value === "") {
      Sample.show("cert-output", cert.ok ? "the certificate is too long to show" : Sample.line("ZCOMReadCert", cert));
      return;
    }
    Sample.setValue("cert-data", cert.value);
    var lines = ["certificate: " + cert.value.length + " Base64 characters"];
    for (var i = 0; i < CertificateSample.FIELDS.length; i++) {
      var field = CertificateSample.FIELDS[i];
      lines.push(Sample.line(field[0], t.call(field[1], cert.value)));
    }
    Sample.show("cert-output", lines);
  }
};
Sample.bind("import-p12", "cert-output", CertificateSample.importP12);
Sample.bind("read-cert", "cert-output", CertificateSample.read);
