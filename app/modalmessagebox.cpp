/*
 * Shows a message or a yes/no question as an application-modal box over the parent, blocking in
 * exec until it closes, with text always shown as plain text.
 */
#include "app/modalmessagebox.h"

#include <QMessageBox>
#include <QPushButton>

void TModalMessageBox::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zelvora"), text, QMessageBox::Ok, FParent);
    // Messages quote file names and store errors: text, never markup that loads files.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool TModalMessageBox::Confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zelvora"), text, QMessageBox::NoButton, FParent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(QStringLiteral("Não"), QMessageBox::NoRole));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // True only when "Sim" was clicked; "Não", or closing the box any other way, gives false.
    return box.clickedButton() == yes;
}
