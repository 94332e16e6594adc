/*
 * Reads the service's JSON reply into a plain struct. The body must first prove to be one object;
 * then typed readers take the fields in turn, and the first failure ends the parse and supplies
 * the error text.
 */
#include "UpgradeCheckAnswer.h"

#include <json/json.h>

#include <memory>

namespace {

// JsonCpp's isInt goes by value: 3.0 is taken as 3, while 3000000000 exceeds 32 bits and is
// refused.
bool readInt(const Json::Value &object, const char *key, int *out, QString *error) {
    const Json::Value &value = object[key];
    if (value.isNull()) {
        *out = 0;
    } else if (value.isBool()) {
        *out = value.asBool() ? 1 : 0;
    } else if (value.isInt()) {
        *out = value.asInt();
    } else {
        if (error)
            *error = QStringLiteral("\"%1\" is not a 32-bit integer").arg(QLatin1String(key));
        return false;
    }
    return true;
}

bool readText(const Json::Value &object, const char *key, QByteArray *out, QString *error) {
    const Json::Value &value = object[key];
    if (value.isNull()) {
        out->clear();
    } else if (value.isString()) {
        const char *begin = nullptr;
        const char *end = nullptr;
        // Taken as a range and not as a C string, so a NUL inside the text does not cut it short.
        value.getString(&begin, &end);
        *out = QByteArray(begin, int(end - begin));
    } else {
        if (error)
            *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    return true;
}

bool readObject(const QByteArray &body, Json::Value *root, QString *error) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Makes text after the first value an error, so "{} x" is refused.
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(body.constData(), body.constData() + body.size(), root, &errors)) {
        if (error)
            *error = QStringLiteral("not JSON: %1").arg(QString::fromStdString(errors).trimmed());
        return false;
    }
    // "[1]" is valid JSON too, but the readers look fields up by name, which needs an object.
    if (!root->isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return false;
    }
    return true;
}

} // namespace

bool UpgradeCheckAnswer::parse(const QByteArray &body, UpgradeCheckAnswer *answer, QString *error) {
    Json::Value root;
    // Filled apart from the caller's answer, which stays untouched when a later field fails.
    UpgradeCheckAnswer parsed;
    if (!readObject(body, &root, error) || !readInt(root, "code", &parsed.code, error) ||
        !readInt(root, "type", &parsed.type, error) || !readText(root, "version", &parsed.version, error) ||
        !readText(root, "md5", &parsed.md5, error) || !readText(root, "explain", &parsed.explain, error) ||
        !readText(root, "url", &parsed.url, error))
        return false;
    *answer = parsed;
    return true;
}

// A reply with "url": 5 fails in parse but is accepted here.
bool UpgradeCheckAnswer::parseOutcome(const QByteArray &body, UpgradeCheckAnswer *answer, QString *error) {
    Json::Value root;
    UpgradeCheckAnswer parsed;
    if (!readObject(body, &root, error) || !readInt(root, "code", &parsed.code, error) ||
        !readInt(root, "type", &parsed.type, error))
        return false;
    *answer = parsed;
    return true;
}
