#pragma once
// Ferrimo's checks for the framework's self-test run ("/unittest:first,..."):
// "endpoint" (the request endpoint's folder is usable), "settings" (the
// transfer-folder setting is sound) and "copy" (a card copies exactly).

// Registers them with Zy::UnitTest (once; later calls do nothing).
void registerFerrimoSelfTests();
