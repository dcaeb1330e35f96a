// telmora-cli: the console companion of the window, over the same command store.
#include <exception>
#include <new>

#include "cli/cli.h"
#include "store/reg_error.h"
#include "win/system_text.h"

int wmain(int argc, wchar_t** argv) {
  cli::Context ctx;
  int status;
  try {
    status = cli::Run(argc, argv, ctx);
  } catch (const std::bad_alloc&) {
    ctx.err << L"telmora-cli: out of memory\n";
    status = cli::kRefused;
  } catch (const ERegistryException& e) {
    ctx.err << L"telmora-cli: " << e.Text() << L'\n';
    status = cli::kRefused;
  } catch (const std::exception& e) {
    ctx.err << L"telmora-cli: ";
    ctx.err.WriteUtf8(e.what()) << L'\n';
    status = cli::kRefused;
  }
  // Output that did not arrive whole is a failure, whatever the verb found.
  if (!ctx.out.Flush()) {
    ctx.err << L"telmora-cli: the output could not be written: " << win::SystemText(ctx.out.FailStatus())
            << L'\n';
    status = cli::kRefused;
  }
  ctx.err.Flush();
  return status;
}
