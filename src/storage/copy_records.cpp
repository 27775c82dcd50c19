/*
 * Rebuilds the destination table and refills it row by row through its normal append and post
 * path. Both cursors are driven from one loop: the source is walked with First, Next and Eof, and
 * each of its visible rows becomes one posted row.
 */
#include "storage/copy_records.h"

#include <vector>

namespace kelvane {
namespace {

// Resumes Dest's view updating on every path.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(ClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~ControlsDisabled() { ds_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  ClientDataSet& ds_;
};

}  // namespace

void CopyRecordsByName(ClientDataSet& Source, ClientDataSet& Dest) {
  ControlsDisabled guard(Dest);
  // Must precede Close: Update takes the structure from the open table, and CreateDataSet builds
  // the new one from these definitions.
  Dest.FieldDefs().Update();
  Dest.Close();
  if (Dest.FieldDefs().Count() == 0) {
    Source.FieldDefs().Update();
    Dest.FieldDefs().Assign(Source.FieldDefs());
  }
  Dest.CreateDataSet();

  // Pair each Dest field with its Source namesake once, not per row.
  std::vector<const DataField*> from(static_cast<std::size_t>(Dest.FieldCount()), nullptr);
  for (int i = 0; i < Dest.FieldCount(); ++i) from[static_cast<std::size_t>(i)] = Source.FindField(Dest.Fields(i).FieldName());

  for (Source.First(); !Source.Eof(); Source.Next()) {
    Dest.Append();
    for (int i = 0; i < Dest.FieldCount(); ++i) {
      if (const DataField* src = from[static_cast<std::size_t>(i)]) Dest.Fields(i).SetAsString(src->AsString());
    }
    Dest.Post();
  }
}

}  // namespace kelvane
