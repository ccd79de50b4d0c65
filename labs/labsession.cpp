/*
 * Keeps the window's two store queries behind accessors that raise TDataError when none is set.
 * Guard runs a handler and turns a TDataError, a standard exception or any other throw into a
 * message through IMessageBox, so one failing handler does not end the window.
 */
#include "labs/labsession.h"

#include "base/messagebox.h"
#include "storage/dataerror.h"

#include <exception>

namespace {
const QString kNoStore = QStringLiteral("O banco de dados local não está disponível.");
} // namespace

void TLabSession::SetQueries(TFDQuery* main, TFDQuery* aux)
{
    FDQry = main;
    FDQryAux = aux;
}

TFDQuery& TLabSession::Query() const
{
    if (!FDQry)
        throw TDataError(kNoStore);
    return *FDQry;
}

TFDQuery& TLabSession::AuxQuery() const
{
    if (!FDQryAux)
        throw TDataError(kNoStore);
    return *FDQryAux;
}

void TLabSession::Guard(const std::function<void()>& work) const
{
    try {
        work();
    } catch (const TDataError& e) {
        Show(e.Message());
    } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
    } catch (...) {
        Show(QStringLiteral("Erro inesperado."));
    }
}

void TLabSession::Show(const QString& text) const
{
    FMessages.ShowMessage(text);
}

bool TLabSession::Confirm(const QString& text) const
{
    return FMessages.Confirm(text);
}
