// Messages on the text console. A fatal message ends the run.
#pragma once

namespace bitpane {

[[noreturn]] void disp_errmess(int err_no);
void disp_infomess(int err_no);

} // namespace bitpane
