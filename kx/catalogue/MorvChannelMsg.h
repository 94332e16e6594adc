#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

class MorvApkInfo;
class QNetworkReply;

// KX's client of the catalogue, upgrade-information and download-counter services: plain GETs
// on the service host, answered by one signal per request. Every request carries the cookie
// KX_SOURCE with the channel source and has a time limit. Query values are percent-encoded where they would change
// the query's structure; signatures are taken over the raw values. GUI thread only.
//
// Ownership: the records of onGetChannelGameInfoDone and onGetGameInfoByPackageNameDone go to
// the receiver; those of onGetPackageByIdsDone are deleted once control returns to the event
// loop, so receivers copy what they need. A game with a text longer than the game list holds
// is refused: a channel game or package-name answer fails, a newer version is left out.
class MorvChannelMsg : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString serviceHost; // host[:port]
        QByteArray catalogueSignKey;
        QByteArray upgradeSignSalt;
        QByteArray channelSource;
        // A request not answered within this time is abandoned and handled as a network error.
        int requestTimeoutMs = 20000;
        // The deployment's settings and the channel file's source row.
        static Config fromDeployment();
    };

    explicit MorvChannelMsg(const Config &config);
    ~MorvChannelMsg() override;

    // The process's client, created from the deployment on the first call; never destroyed.
    static MorvChannelMsg *instance();

    void getChannelGameInfo(const QString &channelKey);
    // As many requests as keep each request line within the service's limit; their answers
    // together make the one onGetPackageByIdsDone, which succeeds when every one succeeded.
    void getPackageByIds(const QVector<int> &serverIds);
    void getGameInfoByPackageName(const QString &packageName);
    void getEmuInfo(const QString &installedVersion);
    void getLudoraInfo();
    void getDotNetDownloadUrl();
    // The store's download counter; the answer is only released.
    void reportDownload(int serverId);

signals:
    void onGetChannelGameInfoDone(MorvApkInfo *info, bool success, QString errmsg);
    void onGetPackageByIdsDone(QVector<MorvApkInfo *> infos, bool success, QString errmsg);
    void onGetGameInfoByPackageNameDone(MorvApkInfo *info, bool success, QString errmsg);
    void onGetEmuInfoDone(QString url, QString md5, QString version, QString restore, QString added);
    void onGetLudoraInfoDone(QString qqlink, QString qqGroup);
    void onGetDotNetDownloadUrlDone(QString url, QString md5);

private slots:
    void GetChannelGameInfoDone();
    void GetPackageByIdsDone();
    void GetGameInfoByPackageNameDone();
    void GetEmuInfoDone();
    void GetLudoraInfoDone();
    void GetDotNetDownloadUrlDone();
    void Dummy();

private:
    enum class Outcome { Success, Refusal, Failure };

    // The games of one getPackageByIds, gathered from its requests in their order.
    struct PackageBatch {
        QVector<int> ids;
        int sent = 0; // of ids
        QVector<QVector<QJsonObject>> parts;
        int pending = 0;
        bool failed = false;
        QString errmsg;
    };
    struct PackagePart {
        std::shared_ptr<PackageBatch> batch;
        int index = 0;
    };

    void sendPackagePart(const std::shared_ptr<PackageBatch> &batch);
    // A reply over maxBytes is a failed reply, refused before it is read.
    QNetworkReply *get(const QByteArray &pathAndQuery, void (MorvChannelMsg::*slot)(), qint64 maxBytes);
    QByteArray upgradeQuery(const QByteArray &appid, const QByteArray &version) const;
    // Releases the sending reply and reads its JSON object.
    Outcome takeReply(QJsonObject *object);

    const Config config;
    QNetworkAccessManager network;
    QNetworkCookieJar cookieJar;
    QHash<QNetworkReply *, PackagePart> packageParts;
};
