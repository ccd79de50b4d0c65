/*
 * Runs a catalogue server for tests as a child process on loopback over HTTPS. The constructor
 * makes a fresh self-signed certificate in a temporary folder, starts the script with that folder,
 * certificate and key, and reads the listening port from the script's first output line. Tests
 * then write the catalogue and files into the folder with SetCatalogue and SetFile, and read back
 * what the server logged with Requests. Each peer has its own folder and its own certificate, so a
 * client that trusts one peer's Trusted() does not accept another peer's certificate.
 */
#pragma once
// A catalogue server on loopback over HTTPS (httpspeer.py), with a certificate of
// a test authority made for it, or another one that nothing trusts.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#ifndef HTTPS_PEER_SCRIPT
#define HTTPS_PEER_SCRIPT ""
#endif

class THttpsPeer {
public:
    // `trustedName` names the certificate pair under the peer's folder; a peer
    // made with another name serves a certificate that the first does not know.
    explicit THttpsPeer(const QString& certName = QStringLiteral("test"))
    {
        // Everything the peer writes or reads lives under this folder, which is removed with the
        // peer.
        root = dir.path();
        QDir(root).mkpath(QStringLiteral("files"));
        cert = root + QStringLiteral("/") + certName + QStringLiteral("-cert.pem");
        key = root + QStringLiteral("/") + certName + QStringLiteral("-key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        openssl.waitForFinished(30000);
        server.setProgram(QStringLiteral("/usr/bin/python3"));
        server.setArguments({QStringLiteral(HTTPS_PEER_SCRIPT), root, cert, key});
        server.start();
        // When the script prints nothing within ten seconds, port stays 0 and Ok() reports
        // failure.
        if (server.waitForReadyRead(10000))
            port = server.readLine().trimmed().toInt();
    }
    ~THttpsPeer()
    {
        server.kill();
        server.waitForFinished(5000);
    }
    bool Ok() const { return port > 0; }
    QList<QSslCertificate> Trusted() const { return QSslCertificate::fromPath(cert); }
    // The path is appended as is, so it must begin with "/".
    QString Url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path); }
    QString CatalogueUrl() const { return Url(QStringLiteral("/zelvora/getFirmwares/")); }

    void SetCatalogue(const QByteArray& json, int status = 200)
    {
        Write(QStringLiteral("catalogue.json"), json);
        Write(QStringLiteral("catalogue.status"), QByteArray::number(status));
    }
    void SetFile(const QString& name, const QByteArray& content) { Write(QStringLiteral("files/") + name, content); }
    QByteArray Read(const QString& name) const
    {
        QFile f(root + QStringLiteral("/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QList<QByteArray> Requests() const
    {
        // Lines are split on newlines and empty pieces are dropped, so a trailing newline adds no
        // entry. A missing log reads as empty, which gives no requests.
        QList<QByteArray> lines = Read(QStringLiteral("requests.log")).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    void Write(const QString& name, const QByteArray& content)
    {
        QFile f(root + QStringLiteral("/") + name);
        // The file is overwritten whole; when it cannot be opened, nothing is written and nothing
        // is reported.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(content);
    }

    QTemporaryDir dir;
    QString root;
    QString cert;
    QString key;
    QProcess server;
    int port = 0;
};
