#pragma once
#include <QtGlobal>

#include <string>

// The values common to every report. Texts in the system code page.
struct ReportFields {
    std::string mac;
    std::string userid; // always empty: no host gives a user
    std::string appkey;
    std::string product;
    std::string ver;
    std::string sessionid;
    std::string os;
    std::string sr;
    qint64 startTime = 0;
    std::string ln;
    std::string source;
};
