#pragma once

#include "workflow/SavedSettings.h"

#include <QDialog>
#include <QFrame>

class QLineEdit;
class QPushButton;

namespace quenmark {

// Where a free API key is made: the consumers page of the user's profile.
inline constexpr const char* kApiKeyPage = "https://www.opensubtitles.com/en/consumers";

// The settings a user would otherwise write into config.ini: API key, user
// name, password, languages. Secret fields show dots.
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
};

// The offer over the results area after a refused log-in without a key:
// what happened, where a free key comes from, a field for it and Save.
class KeyOffer final : public QFrame {
    Q_OBJECT

public:
    explicit KeyOffer(QWidget* parent);
    QLineEdit* KeyField() const { return key_; }

signals:
    void saveRequested(const QString& key);

private:
    QLineEdit* key_;
    QPushButton* save_;
};

} // namespace quenmark
