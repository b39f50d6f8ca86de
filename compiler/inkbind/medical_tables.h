// The drug-interaction data of a package turned into index entries: the
// definitions file (drugs and the therapeutic classes they belong to) and
// the interactions file (pairs of classes with a description) fill the
// drug-definitions, drug-interactions and medical working tables that the
// index set prepared (IndexSet::PrepareMedicalTables).
//
// Entries and tags (values are entry numbers, resolved into key ranks by
// the index stage):
//   drug-definitions   drug name   296: a class of the drug (one per class)
//   drug-interactions  class1      279: the interacting class (class2)
//                                  293: the description, an entry of the
//                                       working table
// Tags 279 and 293 are appended in pairs, so the n-th values of a class
// belong together. Interactions are directional: only class1 records one.
//
// Texts are the bytes of the parsed text nodes in the document's code page,
// neither trimmed nor decoded; element names compare ignoring ASCII case.
// Warnings go to the caller's report target; a name that cannot be added
// makes the merge report failure (the caller then reports error 211).
#ifndef COMPILER_INKBIND_MEDICAL_TABLES_H_
#define COMPILER_INKBIND_MEDICAL_TABLES_H_

#include "index_table.h"
#include "reportable.h"
#include "xml_parser.h"

// Every Name inside an id_Specialite element becomes a drug entry (one per
// distinct name) carrying its sibling ClassName elements as classes of the
// interactions table. A Name or ClassName counts only when its first child
// is a text node. Warning 126 for a drug new to a merged definitions table,
// 127 for a class new to a merged interactions table. True when a name
// could not be added.
bool MergeDrugDefinitions(Reportable* report, XmlParser& definitions, IndexTable* drugs,
                          IndexTable* classes, bool definitions_merged, bool interactions_merged);

// Every interaction element with a class1 and a class2 (the first of each;
// first child a text node) records class2 and its description on class1.
// The description is the last text child of the first desc element, as a
// key of the working table (the empty text without a desc). A class new to
// the interactions table gives warning 127 (classes are expected from the
// definitions). Interactions without class1 or class2 are skipped silently.
// True when anything could not be added.
bool MergeDrugInteractions(Reportable* report, XmlParser& interactions, IndexTable* classes,
                           IndexTable* working);

#endif  // COMPILER_INKBIND_MEDICAL_TABLES_H_
