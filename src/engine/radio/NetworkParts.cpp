#include "radio/NetworkParts.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <utility>

namespace {

TNetworkParts *g_linked = nullptr;

struct TLoaded {
    TNetworkParts *Parts = nullptr;
    QString Failure; // why there are none
};

// Where the module lies: where the package installs it, else beside the program (the build
// tree, a copy run from its own folder).
QStringList ModulePaths()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    QStringList paths;
#ifdef TOLVANE_NETWORK_MODULE_DIR
    paths << QDir::cleanPath(dir.filePath(QStringLiteral(TOLVANE_NETWORK_MODULE_DIR "/") + kNetworkModuleName));
#endif
    paths << dir.filePath(QString::fromLatin1(kNetworkModuleName));
    return paths;
}

TLoaded Load()
{
    const QStringList paths = ModulePaths();
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        // Every symbol bound now: a module that does not fit this program fails here, not in
        // the middle of a reading.
        QLibrary module(path);
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        using TEntry = TNetworkParts *(*)();
        const auto entry = reinterpret_cast<TEntry>(module.resolve(kNetworkModuleEntry));
        TNetworkParts *parts = entry ? entry() : nullptr;
        if (parts) {
            qCDebug(lcRadio).noquote() << "network module loaded from" << path;
            return {parts, {}};
        }
        const QString why = QStringLiteral("the network module %1 did not load: %2").arg(path, module.errorString());
        qCWarning(lcRadio).noquote() << why;
        return {nullptr, why};
    }
    const QString why = QStringLiteral("no network module at %1").arg(paths.join(QStringLiteral(" or ")));
    qCWarning(lcRadio).noquote() << why;
    return {nullptr, why};
}

// Loaded once: it stays for the rest of the run, as the objects made from it do.
const TLoaded &Loaded()
{
    static const TLoaded loaded = g_linked ? TLoaded{g_linked, {}} : Load();
    return loaded;
}

class TAbsentSource : public TRadioSource {
public:
    explicit TAbsentSource(QString why) :
        m_why(std::move(why))
    {
    }
    void Start() override {}
    bool Online() const override { return false; }
    QString StatusText() const override { return QStringLiteral("cannot follow the radio: ") + m_why; }

private:
    QString m_why;
};

class TAbsentControlPort : public TControlPort {
public:
    TAbsentControlPort(int port, QString why) :
        m_port(port),
        m_why(std::move(why))
    {
    }
    void Start() override {}
    bool Listening() const override { return false; }
    quint16 Port() const override { return 0; }
    QString StatusText() const override
    {
        return QStringLiteral("control port 127.0.0.1:%1: cannot listen: ").arg(m_port) + m_why;
    }
    void OnDeliveryChanged() override {}
    void StopReading() override {}

private:
    int m_port;
    QString m_why;
};

} // namespace

void LinkNetworkParts(TNetworkParts &parts)
{
    g_linked = &parts;
}

std::unique_ptr<TRadioSource> MakeRadioSource(const TRadioConfig &config)
{
    if (config.Source == rsNone)
        return nullptr;
    const TLoaded &loaded = Loaded();
    if (!loaded.Parts)
        return std::make_unique<TAbsentSource>(loaded.Failure);
    return loaded.Parts->MakeSource(config);
}

std::unique_ptr<TControlPort> MakeControlPort(TControlHost &host, int port)
{
    const TLoaded &loaded = Loaded();
    if (!loaded.Parts)
        return std::make_unique<TAbsentControlPort>(port, loaded.Failure);
    return loaded.Parts->MakeControlPort(host, port);
}
