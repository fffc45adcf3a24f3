// Windows parallel-port layer: inpout, loaded at run time so that the program starts and
// works on a serial port or "brak" where the library is not installed.
#include "platform/PortIO.h"

#include <windows.h>

namespace {

class TInpoutPortIO : public TPortIO {
public:
    TInpoutPortIO()
    {
        m_lib = ::LoadLibraryA("inpoutx64.dll");
        if (!m_lib)
            m_lib = ::LoadLibraryA("inpout32.dll");
        if (m_lib)
            m_out = reinterpret_cast<OutFn>(reinterpret_cast<void *>(::GetProcAddress(m_lib, "Out32")));
    }
    ~TInpoutPortIO() override
    {
        if (m_lib)
            ::FreeLibrary(m_lib);
    }
    TInpoutPortIO(const TInpoutPortIO &) = delete;
    TInpoutPortIO &operator=(const TInpoutPortIO &) = delete;

    bool Out32(std::uint16_t address, std::uint16_t value) override
    {
        if (!m_out)
            return false;
        m_out(static_cast<short>(address), static_cast<short>(value & 0xFF));
        return true;
    }
    std::string LastFailure() const override
    {
        return m_out ? std::string() : std::string("the inpout library (inpoutx64.dll) is not installed");
    }

private:
    using OutFn = void(__stdcall *)(short, short);
    HMODULE m_lib = nullptr;
    OutFn m_out = nullptr;
};

} // namespace

std::unique_ptr<TPortIO> CreateSystemPortIO()
{
    return std::make_unique<TInpoutPortIO>();
}
