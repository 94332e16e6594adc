#include "JsonFile.h"

#include <win/ReplacingSaveFile.h>

#include <json/json.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <memory>

namespace {

// Text that is not valid UTF-8 has its invalid bytes replaced: the writer would otherwise read
// past them into whatever text follows.
std::string validUtf8(const std::string &text) {
    return QString::fromUtf8(text.data(), int(text.size())).toUtf8().toStdString();
}

Json::Value withValidText(const Json::Value &value) {
    if (value.isString()) {
        const char *begin = nullptr;
        const char *end = nullptr;
        value.getString(&begin, &end);
        return Json::Value(validUtf8(std::string(begin, end)));
    }
    if (value.isArray()) {
        Json::Value array(Json::arrayValue);
        for (const Json::Value &element : value)
            array.append(withValidText(element));
        return array;
    }
    if (value.isObject()) {
        Json::Value object(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it)
            object[validUtf8(it.name())] = withValidText(*it);
        return object;
    }
    return value;
}

} // namespace

JsonFile::ReadResult JsonFile::read(const QString &path, Json::Value *value, QString *error) {
    *value = Json::Value();
    QFile file(path);
    // A link is somebody else's document, never the updater's own file.
    if (!file.exists() || QFileInfo(path).isSymLink())
        return ReadResult::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return ReadResult::Unreadable;
    }
    const QByteArray text = file.readAll();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text.constData(), text.constData() + text.size(), &parsed, &errors) || !parsed.isObject()) {
        if (error)
            *error = errors.empty() ? QStringLiteral("not a JSON object") : QString::fromStdString(errors).trimmed();
        return ReadResult::Unreadable;
    }
    *value = withValidText(parsed);
    return ReadResult::Ok;
}

bool JsonFile::write(const QString &path, const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    // jsoncpp's styled layout: three blanks, "key" : value.
    builder["indentation"] = "   ";
    const QByteArray text = QByteArray::fromStdString(Json::writeString(builder, value)) + '\n';
    // The folder may be anybody's (the one the hall was started from): a link there is replaced.
    win::ReplacingSaveFile file(path);
    return file.open() && file.write(text) && file.commit();
}
