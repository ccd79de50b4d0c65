// Deletes the first event of a lab file in the store under argv[1], renumbering the
// rest, and says "go" just before; the test kills it somewhere in the middle.
#include "labs/labstore.h"
#include "storage/dmdatabase.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    TDMdatabase store(QString::fromLocal8Bit(argv[1]));
    store.FormCreate();
    const std::unique_ptr<TFDQuery> query(store.getFDQuery());
    std::printf("go\n");
    std::fflush(stdout);
    LabStore::DeleteEvent(*query, std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
