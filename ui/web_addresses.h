// The web addresses folivane shows or opens, in one place. They are
// placeholders under the reserved example.com domain until the maker's pages
// exist; change them here and nowhere else.
#pragma once

// The product's own site: the About box.
inline constexpr char kProductWebSite[] = "https://folivane.example.com/";
// The maker's product family: the "Create Quenza eBooks" link of the menu bar.
inline constexpr char kProductFamilyPage[] = "https://folivane.example.com/quenza/";
// The maker's e-book repository: the "ePUB Repository" link of the menu bar.
inline constexpr char kEbookRepositoryPage[] = "https://folivane.example.com/repository/";
// Where to get a Java runtime: the Check ePUB message without Java.
inline constexpr char kJavaDownloadPage[] = "https://java.example.com/download/";
// Customer support: the message after a failed PDF import.
inline constexpr char kCustomerSupportPage[] = "https://folivane.example.com/support/";
