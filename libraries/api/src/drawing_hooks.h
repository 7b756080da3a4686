// The drawing model's queries installed in the DrawingML handlers' hook table.
#pragma once

// Fills the table's drawing queries, keeping what others installed; start-up calls it before any import.
void Wenax_installDrawingHooks(void);
