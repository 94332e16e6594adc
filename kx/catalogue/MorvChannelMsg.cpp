/*
 * Sends GET requests to the service host, some of them signed with an MD5, and turns their JSON
 * answers into signals that carry records or plain strings. A public call builds the path and
 * query and passes them to get(), which attaches the size cap and time limit and connects the
 * reply to its handler slot. Each handler but Dummy calls takeReply, which sorts the answer into
 * success, refusal or failure before the fields are read. The handlers find their reply through
 * sender(), so they work only as slots of a reply's signal. A long id list is spread over several
 * requests, whose shared PackageBatch collects the answers until one signal can report them all.
 */
#include "MorvChannelMsg.h"

#include "ApkDbFile.h"
#include "CappedReplyBody.h"
#include "Collector.h"
#include "MorvApkInfo.h"

#include <win/DeploymentSettings.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

namespace {

const QString kNetworkError = QStringLiteral("Network Error");
// The service answers a request line whose target exceeds 8 KiB with 414; some room is left
// for what the URL parser may encode on its own.
constexpr int kMaxRequestTarget = 8000;
// sendPackagePart subtracts this text's length from the request limit, so the path that is sent
// and the path that is measured must stay the same constant.
const QByteArray kPackageByIdsPath = "/api.php?c=android&m=getPackageByIds&ids=";
constexpr int kSignatureLength = 32; // hex digits of an MD5
// Replies are read whole: a games answer holds at most a request's worth of ids (a few
// thousand games of a few hundred bytes each); the upgrade answers are as short as the
// updater's, which it caps at 1 MiB; the counter's answer is never read.
constexpr qint64 kMaxGamesReply = 16 << 20;
constexpr qint64 kMaxUpgradeReply = 1 << 20;
constexpr qint64 kMaxCounterReply = 64 << 10;

// Gives 32 lower-case hex digits, the length sendPackagePart reserves through kSignatureLength.
QByteArray md5Hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Bytes that would end or split a query value (& # = + % and blanks) and every byte outside
// printable ASCII go out as %XX; letters, digits and the brackets and commas of an id list
// go out unchanged.
QByteArray queryValue(const QByteArray &raw) {
    // The argument lists the characters exempt from encoding: "[3,17]" comes out as it went in,
    // while "a&b" becomes "a%26b".
    return raw.toPercentEncoding("!$'()*,/:;?@[]");
}

// A missing field or one that is not a JSON string gives an empty string.
QString text(const QJsonObject &object, const char *key) {
    return object.value(QLatin1String(key)).toString();
}

// A missing or non-object member gives an empty object, so lookups in it yield empty values and
// need no check of their own.
QJsonObject member(const QJsonObject &object, const char *key) {
    return object.value(QLatin1String(key)).toObject();
}

// Reads through text(), so the service has to send the value as a JSON string such as "17"; a bare
// JSON 17 arrives here as an empty string.
qint32 number(const QJsonObject &object, const char *key) {
    return MorvApkInfo::decimalOrZero(text(object, key));
}

// Fills only the fields that a channel game and a newer version have in common; channelKey and
// guide are left to the callers.
void readGame(const QJsonObject &game, MorvApkInfo *info) {
    info->serverid = number(game, "id");
    info->name = text(game, "name");
    info->icon = text(game, "icon");
    info->serverSource = text(game, "downurl");
    info->md5 = text(game, "md5");
    info->packagename = text(game, "package_name");
    info->versioncode = number(game, "package_versionCode");
    info->version = text(game, "package_versionName");
}

// An offered version names the installer's file in the cache folder.
bool isSafeVersion(const QString &version) {
    // The set has no slash, backslash or colon, and an empty version fails because at least one
    // character is required. The separate ".." test is needed because dots are allowed: "1.0.3-b2"
    // passes, "1..3" does not.
    static const QRegularExpression rule(QStringLiteral("^[0-9A-Za-z._-]+$"));
    return rule.match(version).hasMatch() && !version.contains(QLatin1String(".."));
}

// Each element as text, each followed by a line feed.
QString lines(const QJsonArray &array) {
    // ["a","b"] becomes "a\nb\n" and an empty array an empty string; an element that is not a
    // string still leaves an empty line.
    QString joined;
    for (const QJsonValue &line : array)
        joined += line.toString() + QLatin1Char('\n');
    return joined;
}

} // namespace

MorvChannelMsg::Config MorvChannelMsg::Config::fromDeployment() {
    Config config;
    config.serviceHost = win::DeploymentSettings::value(QStringLiteral("ServiceHost"));
    config.catalogueSignKey = win::DeploymentSettings::value(QStringLiteral("CatalogueSignKey")).toLatin1();
    config.upgradeSignSalt = win::DeploymentSettings::value(QStringLiteral("UpgradeSignSalt")).toLatin1();
    // The leading :: reaches the free function; without it the name would mean the member of
    // Config.
    config.channelSource = QByteArray(::channelSource());
    return config;
}

MorvChannelMsg::MorvChannelMsg(const Config &config) : config(config) {
    // For receivers that queue the list of records.
    qRegisterMetaType<QVector<MorvApkInfo *>>("QVector<MorvApkInfo*>");
    // The manager makes itself the jar's parent here, which the destructor undoes.
    network.setCookieJar(&cookieJar);
    QNetworkCookie source(QByteArrayLiteral("KX_SOURCE"), config.channelSource);
    source.setPath(QStringLiteral("/"));
    cookieJar.setCookiesFromUrl({source}, QUrl(QStringLiteral("http://") + config.serviceHost + QLatin1Char('/')));
}

MorvChannelMsg::~MorvChannelMsg() {
    // The jar is ours, not the manager's.
    cookieJar.setParent(nullptr);
}

MorvChannelMsg *MorvChannelMsg::instance() {
    // The settings are read once and copied into the client, so a later change to them has no
    // effect on it while the process runs.
    static MorvChannelMsg *const client = new MorvChannelMsg(Config::fromDeployment());
    return client;
}

// Expects a path whose query values are already encoded. The slot has to release the reply, as
// takeReply and Dummy do.
QNetworkReply *MorvChannelMsg::get(const QByteArray &pathAndQuery, void (MorvChannelMsg::*slot)(), qint64 maxBytes) {
    const QUrl url(QStringLiteral("http://") + config.serviceHost + QString::fromLatin1(pathAndQuery),
                   QUrl::TolerantMode);
    QNetworkRequest request(url);
    CappedReplyBody::prepare(&request);
    QNetworkReply *reply = network.get(request);
    // takeReply gets the body and the reason of a refusal from this object, not from the reply, so
    // a request sent without it could not be read there.
    new CappedReplyBody(reply, maxBytes);
    // Queued: an aborted reply says it has finished before it ends its transfer, and a handler
    // that runs a message box would keep the connection open for as long as the box is.
    connect(reply, &QNetworkReply::finished, this, slot, Qt::QueuedConnection);
    // A service that takes the connection and never answers must not hold a list back: the
    // aborted reply finishes with an error.
    auto *limit = new QTimer(reply);
    // The limit covers the whole exchange, not just silence: with the default, a reply still
    // receiving data after 20 seconds is aborted too. The timer is the reply's child and goes with
    // it.
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit->start(config.requestTimeoutMs);
    return reply;
}

void MorvChannelMsg::getChannelGameInfo(const QString &channelKey) {
    // The same local 8-bit bytes go into the query and the signature. For the key "a+b" the query
    // carries "a%2Bb", while the MD5 is taken over "a+b" followed by the sign key.
    const QByteArray key = channelKey.toLocal8Bit();
    get("/api.php?c=channel&m=getChannelGameInfo&key=" + queryValue(key) +
            "&sign=" + md5Hex(key + config.catalogueSignKey),
        &MorvChannelMsg::GetChannelGameInfoDone, kMaxGamesReply);
}

// Each call has its own batch, so overlapping calls do not mix. An empty list still sends one
// request, for "[]", so its caller gets a signal as well.
void MorvChannelMsg::getPackageByIds(const QVector<int> &serverIds) {
    auto batch = std::make_shared<PackageBatch>();
    batch->ids = serverIds;
    sendPackagePart(batch);
}

void MorvChannelMsg::sendPackagePart(const std::shared_ptr<PackageBatch> &batch) {
    // One id list "[3,17]" that fits a request per turn of the event loop: a long list is not
    // encoded in one piece. Percent-encoding works byte by byte, so a list's encoded size is the
    // sum of its pieces'.
    const int room = kMaxRequestTarget - kPackageByIdsPath.size() - int(sizeof("&key=") - 1) - kSignatureLength -
                     queryValue("]").size();
    QByteArray list = "[";
    int encoded = queryValue(list).size();
    // The fixed parts take 41 + 5 + 32 + 1 bytes, which leaves room for 7921. With six-digit ids
    // the bracket and first id take 7 bytes and each further id 7 more, so 1131 ids (7917 bytes)
    // fit and the next one starts another request.
    for (; batch->sent < batch->ids.size(); ++batch->sent) {
        const QByteArray number = QByteArray::number(batch->ids.at(batch->sent));
        const QByteArray piece = list.size() > 1 ? "," + number : number;
        const int pieceSize = queryValue(piece).size();
        // The size test is skipped for the first id, so each part of a non-empty list takes at
        // least one and the sending moves forward. On the break, sent still points at the id that
        // did not fit.
        if (list.size() > 1 && encoded + pieceSize > room)
            break;
        list += piece;
        encoded += pieceSize;
    }
    // The signature covers the list with both brackets, exactly as the service sees it after
    // decoding.
    const QByteArray ids = list + ']';
    QNetworkReply *reply = get(kPackageByIdsPath + queryValue(ids) + "&key=" + md5Hex(ids + config.catalogueSignKey),
                               &MorvChannelMsg::GetPackageByIdsDone, kMaxGamesReply);
    // The index is that of the slot appended on the next line; it keeps the games in request order
    // even when answers arrive out of order. The finished signal is queued, so the entry exists
    // before the handler looks for it.
    packageParts.insert(reply, {batch, batch->parts.size()});
    batch->parts.append(QVector<QJsonObject>());
    ++batch->pending;
    if (batch->sent < batch->ids.size())
        QTimer::singleShot(0, this, [this, batch] { sendPackagePart(batch); });
}

void MorvChannelMsg::getGameInfoByPackageName(const QString &packageName) {
    const QByteArray name = packageName.toUtf8();
    get("/api.php?c=android&m=getGameInfoByPackageName&packagename=" + queryValue(name) +
            "&key=" + md5Hex(name + config.catalogueSignKey),
        &MorvChannelMsg::GetGameInfoByPackageNameDone, kMaxGamesReply);
}

QByteArray MorvChannelMsg::upgradeQuery(const QByteArray &appid, const QByteArray &version) const {
    return "/version/ajaxGetUpgradeInfo?appid=" + queryValue(appid) + "&version=" + queryValue(version) +
           "&sign=" + md5Hex(appid + version + config.upgradeSignSalt);
}

void MorvChannelMsg::getEmuInfo(const QString &installedVersion) {
    get(upgradeQuery("TOPXUA", installedVersion.toLocal8Bit()), &MorvChannelMsg::GetEmuInfoDone, kMaxUpgradeReply);
}

void MorvChannelMsg::getLudoraInfo() {
    get("/api.php?c=android&m=getMnqInfo", &MorvChannelMsg::GetLudoraInfoDone, kMaxGamesReply);
}

void MorvChannelMsg::getDotNetDownloadUrl() {
    get(upgradeQuery("TOPXUW", "0.0.0.0"), &MorvChannelMsg::GetDotNetDownloadUrlDone, kMaxUpgradeReply);
}

void MorvChannelMsg::reportDownload(int serverId) {
    get("/index/ajaxDown?id=" + QByteArray::number(serverId), &MorvChannelMsg::Dummy, kMaxCounterReply);
}

// Failure means the body was no JSON object, and leaves *object untouched. On Refusal the object
// is filled in, so that the handler can read the service's "msg".
MorvChannelMsg::Outcome MorvChannelMsg::takeReply(QJsonObject *object) {
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return Outcome::Failure;
    // Deletion waits for the event loop, so the reply and its body can still be read below.
    reply->deleteLater();
    const CappedReplyBody *body = CappedReplyBody::of(reply);
    if (!body->refusal().isEmpty())
        qWarning("[Morv] reply of %s refused: %s", qPrintable(reply->url().path()), body->refusal().constData());
    const QJsonDocument document = QJsonDocument::fromJson(body->body());
    if (!document.isObject())
        return Outcome::Failure;
    *object = document.object();
    // A missing "success", or one that is not a JSON boolean, such as 1, counts as a refusal.
    return object->value(QLatin1String("success")).toBool() ? Outcome::Success : Outcome::Refusal;
}

void MorvChannelMsg::GetChannelGameInfoDone() {
    QJsonObject reply;
    switch (takeReply(&reply)) {
    case Outcome::Success: {
        auto *info = new MorvApkInfo;
        info->channelKey = text(reply, "key");
        readGame(member(reply, "data"), info);
        // A record that fails either test is deleted before the signal and reported with an empty
        // message, unlike a network error, which has a text.
        if (MorvApkInfo::isValidPackageName(info->packagename) && ApkDbFile::fits(*info)) {
            emit onGetChannelGameInfoDone(info, true, QString());
        } else {
            delete info;
            emit onGetChannelGameInfoDone(nullptr, false, QString());
        }
        break;
    }
    case Outcome::Refusal:
        emit onGetChannelGameInfoDone(nullptr, false, text(reply, "msg"));
        break;
    case Outcome::Failure:
        emit onGetChannelGameInfoDone(nullptr, false, kNetworkError);
        break;
    }
}

void MorvChannelMsg::GetPackageByIdsDone() {
    // The entry is taken out before the reply is released, because the key is a bare address that
    // a later reply may get again.
    const PackagePart part = packageParts.take(qobject_cast<QNetworkReply *>(sender()));
    QJsonObject reply;
    const Outcome outcome = takeReply(&reply);
    if (!part.batch)
        return;
    PackageBatch &batch = *part.batch;
    if (outcome == Outcome::Success) {
        const QJsonObject data = member(reply, "data");
        QStringList names = data.keys();
        // The order is that of text, not of numbers: "10" comes before "9".
        names.sort();
        for (const QString &name : qAsConst(names))
            batch.parts[part.index].append(data.value(name).toObject());
    } else if (!batch.failed) {
        // The message of the first failure to arrive is kept; later ones do not replace it. Parts
        // not yet sent still go out.
        batch.failed = true;
        batch.errmsg = outcome == Outcome::Refusal ? text(reply, "msg") : kNetworkError;
    }
    // Both tests are needed: pending also drops to 0 when the first answer arrives before the next
    // part has been sent, and reporting then would lose the remaining ids.
    if (--batch.pending > 0 || batch.sent < batch.ids.size())
        return;
    if (batch.failed) {
        emit onGetPackageByIdsDone({}, false, batch.errmsg);
        return;
    }
    // Records are created only once the whole batch has succeeded, so a failed batch has none to
    // release.
    QVector<MorvApkInfo *> infos;
    for (const QVector<QJsonObject> &games : qAsConst(batch.parts)) {
        for (const QJsonObject &game : games) {
            auto *info = new MorvApkInfo;
            readGame(game, info);
            if (!ApkDbFile::fits(*info)) {
                qWarning("[Morv] newer version of game %d left out: a value is too long", info->serverid);
                delete info;
                continue;
            }
            info->deleteLater();
            infos.append(info);
        }
    }
    emit onGetPackageByIdsDone(infos, true, QString());
}

void MorvChannelMsg::GetGameInfoByPackageNameDone() {
    QJsonObject reply;
    switch (takeReply(&reply)) {
    case Outcome::Success: {
        const QJsonObject data = member(reply, "data");
        // An answer without an id is reported as a success with a null record, so receivers must
        // check the pointer even when success is true.
        if (!data.contains(QLatin1String("id"))) {
            emit onGetGameInfoByPackageNameDone(nullptr, true, QString());
            break;
        }
        auto *info = new MorvApkInfo;
        // The package name stands at the top level of the answer, beside "data", not inside it.
        info->packagename = text(reply, "package_name");
        info->serverid = number(data, "id");
        info->name = text(data, "name");
        info->icon = text(data, "icon");
        info->guide = data.value(QLatin1String("read")).toBool();
        if (!ApkDbFile::fits(*info)) {
            delete info;
            emit onGetGameInfoByPackageNameDone(nullptr, false, QString());
            break;
        }
        emit onGetGameInfoByPackageNameDone(info, true, QString());
        break;
    }
    case Outcome::Refusal:
        emit onGetGameInfoByPackageNameDone(nullptr, false, text(reply, "msg"));
        break;
    case Outcome::Failure:
        emit onGetGameInfoByPackageNameDone(nullptr, false, kNetworkError);
        break;
    }
}

void MorvChannelMsg::GetEmuInfoDone() {
    QJsonObject reply;
    // An answer with a "code" field is treated like a failed one even if it says success; five
    // empty strings stand for both cases.
    if (takeReply(&reply) != Outcome::Success || reply.contains(QLatin1String("code"))) {
        emit onGetEmuInfoDone({}, {}, {}, {}, {});
        return;
    }
    const QString url = text(reply, "url");
    const QString version = text(reply, "version");
    // The version is checked only when there is a URL; without one it is passed on as received.
    if (!url.isEmpty() && !isSafeVersion(version)) {
        qWarning().noquote() << "[Morv] emulator offer with an unusable version refused:" << version;
        emit onGetEmuInfoDone({}, {}, {}, {}, {});
        return;
    }
    const QJsonObject content = member(reply, "content");
    emit onGetEmuInfoDone(url, text(reply, "md5"), version, lines(content.value(QLatin1String("restore")).toArray()),
                          lines(content.value(QLatin1String("added")).toArray()));
}

void MorvChannelMsg::GetLudoraInfoDone() {
    QJsonObject reply;
    // As for the emulator offer, a "code" field overrides success, and receivers get empty strings
    // for a failure.
    if (takeReply(&reply) != Outcome::Success || reply.contains(QLatin1String("code"))) {
        emit onGetLudoraInfoDone({}, {});
        return;
    }
    const QJsonObject data = member(reply, "data");
    emit onGetLudoraInfoDone(text(data, "QQqunurl"), text(data, "QQqun"));
}

void MorvChannelMsg::GetDotNetDownloadUrlDone() {
    QJsonObject reply;
    if (takeReply(&reply) != Outcome::Success || reply.contains(QLatin1String("code"))) {
        emit onGetDotNetDownloadUrlDone({}, {});
        return;
    }
    emit onGetDotNetDownloadUrlDone(text(reply, "url"), text(reply, "md5"));
}

// The outcome is not looked at, so a download that could not be counted goes unnoticed.
void MorvChannelMsg::Dummy() {
    if (QObject *reply = sender())
        reply->deleteLater();
}
