#pragma once

#include <QString>

#include <optional>

class TFAntSetup;
class TFPortSetup;
class TMainWindowLink;
class TSelectionView;

// The settings file: the two loading steps run while the dialogs are created, and the save
// step run when the main window closes. Each step opens the file for its own duration.
class TSettings {
public:
    TSettings(QString path, TSelectionView &view, TMainWindowLink &mainWindow);

    QString Path() const { return m_path; }

    // The port configuration (run by the port setup dialog's creation step).
    void LoadingStep1(TFPortSetup &portSetup);
    // Names, count, window, the port once more and the default antenna (run by the antenna
    // setup dialog's creation step).
    void LoadingStep2(TFAntSetup &antSetup);
    // Writes the whole file, then resets the LPT outputs. Returns false when the file could
    // not be written; the error box has been shown then and the outputs are left as they are.
    bool SaveSettings();

private:
    QString PortValueToWrite() const;

    QString m_path;
    TSelectionView &m_view;
    TMainWindowLink &m_mainWindow;
    TFPortSetup *m_portSetup = nullptr;
    TFAntSetup *m_antSetup = nullptr;
    // A stored "Port" that could not be applied at start (the adapter was missing, the LPT
    // entry unknown). It is written back at exit unless the operator chose a port meanwhile.
    std::optional<QString> m_unappliedPort;
    int m_choicesAtLoad = 0;
};
