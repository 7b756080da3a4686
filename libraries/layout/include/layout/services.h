// Installs layout's side of the tables through which the libraries below it reach layout: the display
// records' layout operations (text attributes, measuring, hidden styles, inline items) and layout's own
// accessors of laid-out objects. Called once by the engine start-up, before the first page is laid out.
#pragma once

void Layout_installServices(void);
