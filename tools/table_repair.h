// `tessarin-files repair`: a damaged description table salvaged into a new
// sound one. Every key store/salvage.h can still read goes, with its
// record, into a new table made by the table layer in a scratch directory
// (its bytes what the editor's own writes give); the old files are kept
// beside it as TSDESC.DAT.n and TSDESC.IDX.n (n the first number free);
// the new files replace them as one recorded change. With --grid, a grid
// file that ends in a partial level loses that partial level in the same
// change. Refused while another program holds the directory's lock.
#pragma once

namespace tool {

int RepairCommand(bool grid);

}  // namespace tool
