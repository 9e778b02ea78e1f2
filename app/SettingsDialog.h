#pragma once

#include "workflow/SavedSettings.h"

#include <QDialog>
#include <QFrame>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quenmark {

// Where a free API key is made: the consumers page of the user's profile.
inline constexpr const char* kApiKeyPage = "https://www.opensubtitles.com/en/consumers";

// The settings a user would otherwise write into config.ini: API key, user
// name, password, languages, subtitle format. Secret fields show dots; Show
// key reveals the key while it is ticked.
class SettingsDialog final : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(QWidget* parent, const SettingsChange& current);
    SettingsChange Values() const;

private:
    QLineEdit* apiKey_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLineEdit* languages_;
    QComboBox* subFormat_;
};

// The offer over the results area after a log-in without a key: what
// happened, where a free key comes from, a field for it and Save. When the
// service gave no answer it says why in full and offers Try Again first.
class KeyOffer final : public QFrame {
    Q_OBJECT

public:
    explicit KeyOffer(QWidget* parent);
    QLineEdit* KeyField() const { return key_; }
    QPushButton* RetryButton() const { return retry_; }
    // The service refused the log-in: the key field has the focus.
    void ShowRefused();
    // No answer, for `reason` (a whole sentence): Try Again has the focus.
    void ShowNoAnswer(const QString& reason);

signals:
    void saveRequested(const QString& key);
    void retryRequested();

private:
    QLabel* text_;
    QLineEdit* key_;
    QPushButton* save_;
    QPushButton* retry_;
};

} // namespace quenmark
