#include "workflow/Session.h"

#include "api/OpensubtitlesAPI.h"
#include "platform/TextRules.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"

namespace quenmark {

namespace {

// Each caller gets documents of its own, loaded only once its answer is in
// hand, so a step nested in the wait for the service cannot touch them.
FieldList ReadFields(std::string_view stylesheet, const std::string& response) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadXmlText(xsl, stylesheet);
    FieldList fields;
    TransformToFields(xml, xsl, fields);
    return fields;
}

} // namespace

std::string TokenText(std::string_view token) { return "Token: " + std::string(token); }

std::string StatusText(std::string_view status) { return "Status: " + std::string(status); }

bool ChecksByUserId(std::string_view limitCheckBy) {
    return LowerAscii(Trimmed(limitCheckBy)) == "user_id";
}

LogInFields ReadLogInAnswer(const std::string& response) {
    LogInFields out;
    out.answered = !response.empty();
    // The session steps swallow every failure; what was read stays.
    try {
        const FieldList fields = ReadFields(TokenStatusXsl, response);
        out.token = fields[0];
        out.status = fields[1];
    } catch (...) {
    }
    return out;
}

LogInFields LogIn(const std::string& username, const std::string& password) {
    std::string response;
    ApiLogIn(username, password, std::string(kLogInLanguage), std::string(kClientId), response);
    return ReadLogInAnswer(response);
}

DownloadInfoTexts ReadDownloadInfoAnswer(const std::string& response) {
    DownloadInfoTexts out;
    out.answered = !response.empty();
    // As above: a missing field stops the reading where it is read.
    try {
        const FieldList fields = ReadFields(DownloadLimitsXsl, response);
        if (ChecksByUserId(fields[3]))
            out.checkedBy = "Checked User id: " + fields[4];
        else
            out.checkedBy = "Checked Client IP: " + fields[0];
        out.limit = "Download Limit (24h): " + fields[1];
        out.count = "Download Count (24h): " + fields[2];
    } catch (...) {
    }
    return out;
}

DownloadInfoTexts RefreshDownloadInfo(const std::string& token) {
    std::string response;
    ApiNoOperation(token, response);
    return ReadDownloadInfoAnswer(response);
}

} // namespace quenmark
