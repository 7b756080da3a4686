// Installation of the service tables that other subsystems provide to the document model.
#include "services_internal.h"

#include "edr/docmanager.h"
#include "edr_record.h"

namespace edr_services {

// Each slot stays null until its install function stores a table, so readers have to handle null.
// Only the pointer is kept: nothing here copies or frees the table, so it must outlive its
// readers.
std::atomic<const Edr_VisualServices *> visual{nullptr};
std::atomic<const Edr_LayoutServices *> layout{nullptr};
std::atomic<const Edr_ImageServices *> image{nullptr};
std::atomic<const Edr_GraphicsServices *> graphics{nullptr};
std::atomic<const Edr_CompactTableServices *> compactTable{nullptr};
std::atomic<const Edr_WidgetServices *> widget{nullptr};
std::atomic<const Edr_ShapeServices *> shape{nullptr};
std::atomic<const Edr_StyleServices *> style{nullptr};
std::atomic<const Edr_DocumentServices *> document{nullptr};
std::atomic<const Edr_JobServices *> jobs{nullptr};
std::atomic<const Edr_PropertyServices *> properties{nullptr};
std::atomic<const Edr_SelectionServices *> selection{nullptr};
std::atomic<const Edr_ExportServices *> exporter{nullptr};

}  // namespace edr_services

// The default store is sequentially consistent, which includes release. Paired with the acquire
// load in get(), it ensures that a thread seeing the pointer also sees what was written to the
// table before the install. Installing again replaces the table and null removes it, but a reader
// that already loaded the old pointer goes on using it.
void Edr_Services_installVisual(const Edr_VisualServices *t) { edr_services::visual.store(t); }
void Edr_Services_installLayout(const Edr_LayoutServices *t) { edr_services::layout.store(t); }
void Edr_Services_installImage(const Edr_ImageServices *t) { edr_services::image.store(t); }
void Edr_Services_installGraphics(const Edr_GraphicsServices *t) { edr_services::graphics.store(t); }
void Edr_Services_installCompactTable(const Edr_CompactTableServices *t) { edr_services::compactTable.store(t); }
void Edr_Services_installWidget(const Edr_WidgetServices *t) { edr_services::widget.store(t); }
void Edr_Services_installShape(const Edr_ShapeServices *t) { edr_services::shape.store(t); }
void Edr_Services_installStyle(const Edr_StyleServices *t) { edr_services::style.store(t); }
void Edr_Services_installDocument(const Edr_DocumentServices *t) { edr_services::document.store(t); }
void Edr_Services_installJobs(const Edr_JobServices *t) { edr_services::jobs.store(t); }
void Edr_Services_installProperties(const Edr_PropertyServices *t) { edr_services::properties.store(t); }
void Edr_Services_installSelection(const Edr_SelectionServices *t) { edr_services::selection.store(t); }
void Edr_Services_installExport(const Edr_ExportServices *t) { edr_services::exporter.store(t); }

// Returns the manager's result unchanged; callers need only the internal header, not the document
// manager's.
long edrNotifyManager(Edr *doc) { return Edr_notifyDocManager(doc); }
