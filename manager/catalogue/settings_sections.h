// config.ini's sections, each named once: the settings' load and save, the
// catalogue's category names, the server tests and the web service all read
// the file through these.
#pragma once

const char* const WindowSection = "window";          // geometry and splitters
const char* const MainSection = "main";              // autorun, ports_count
const char* const NetworkSection = "network";        // acceptfromlocalcomputer, service
const char* const CategoriesSection = "categories";  // cat0 to cat15
const char* const TestingSection = "testing";        // probes, timeout, probehost
const char* const PortSectionFormat = "port%d";      // one per mapped port
