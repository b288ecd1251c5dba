// The program's entry point in the browser: no command line, the page's
// canvas and keys. When the program ends, the page shows its exit status and
// may start it again; every run begins from the power-on adapter.
#include "driver/demo.hpp"
#include "platform/backends/browser/browser.hpp"
#include "platform/hosted/adapter.hpp"

int main()
{
    std::unique_ptr<platform::browser_host> page = platform::make_browser_host();
    platform::attach_host(page.get());
    for (;;) {
        platform::reset_adapter();
        const int status = telvora::demo_main();
        page->program_ended(status);
    }
}
