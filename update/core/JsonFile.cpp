#include "JsonFile.h"

#include <json/json.h>

#include <QFile>
#include <QSaveFile>
#include <memory>

JsonFile::ReadResult JsonFile::read(const QString &path, Json::Value *value, QString *error) {
    *value = Json::Value();
    QFile file(path);
    if (!file.exists())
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
    *value = parsed;
    return ReadResult::Ok;
}

bool JsonFile::write(const QString &path, const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    const QByteArray text = QByteArray::fromStdString(Json::writeString(builder, value)) + '\n';
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}
