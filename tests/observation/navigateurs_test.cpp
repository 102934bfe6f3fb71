#include "fausse_navigation.h"
#include "observation/navigateurs.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace tavi;
namespace N = tavi::Navigateurs;

TEST(Navigateurs, LeDomaineEstLHoteQuUnNavigateurOuvriraitCommeUnEnfantLEcrit) {
    const std::optional<std::string> rien;
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas = {
        {"https://WWW.Exemple.FR/page?q=1", "exemple.fr"},
        {"https://www.www.exemple.fr", "www.exemple.fr"},
        {"ftp://exemple.fr/", rien},
        {"http://intranet/", rien},
        {"about:blank", rien},
        {"file:///home/enfant/casino.com", rien},
        {"chrome://settings", rien},
        {"exemple.fr", rien},
        {"", rien},
        {"https://www.", rien},
        {"https://[::1]:8080/", rien},
        {"https://casino.com:abc/", rien},
        {"https://casi\x01no.com/", rien},
        {"https://casin\xffo.com/", rien},
        // Evasions: each gives the site the browser really opens.
        {"http://casino.com./", "casino.com"},
        {"http://casino.com../", "casino.com"},
        {"http://google.com@casino.com/", "casino.com"},
        {"http://user:mot@passe@casino.com:8080/x", "casino.com"},
        {"HTTP://CASINO.COM", "casino.com"},
        {"  \x01https://casino.com \n", "casino.com"},
        {"ht\ttps://cas\nino.com/", "casino.com"},
        {"https://casino.com\\@google.com/", "casino.com"},
        {"https://google.com#@casino.com", "google.com"},
        {"https://google.com?@casino.com", "google.com"},
        {"https:casino.com", "casino.com"},
        {"https:///\\casino.com", "casino.com"},
        {"https://cas%69no.com", "casino.com"},
        {"https://casino%2Ecom", "casino.com"},
        {"https://casino%40google.com", rien},
        {"https://\xef\xbd\x83\xef\xbd\x81sino.com", "casino.com"},
        {"https://casino\xe3\x80\x82"
         "com",
         "casino.com"},
        {"https://cas\xc2\xadino.com", "casino.com"},
        {"view-source:https://casino.com/", "casino.com"},
        {"view-source:view-source:https://casino.com/", rien},
        {"https://casino.com:443", "casino.com"},
        {"https://" + std::string(300, 'a') + ".com", rien},
        {"https://casino.com/" + std::string(3 << 20, 'a'), rien},
    };
    for (const auto& [adresse, attendu] : cas)
        EXPECT_EQ(N::domaine(adresse), attendu) << adresse.substr(0, 80);
}

TEST(Navigateurs, LesListesDeLaFamillePassentAvantLesListesIntegrees) {
    const FiltreJSON famille{false, std::vector<std::string>{" WWW.Exemple.fr ", "jeux.fr", ""},
                             std::vector<std::string>{"jeux.fr", "www.", "poker.fr."}};
    FiltreJSON actif = famille;
    actif.actif = true;
    struct Cas {
        const char* domaine;
        bool bloqueInactif, bloqueActif;
    };
    for (const auto& c : std::vector<Cas>{
             {"exemple.fr", true, true},
             {"m.exemple.fr", true, true},
             {"autreexemple.fr", false, false},
             {"jeux.fr", false, false},
             {"casino.org", false, true},
             {"en.poker.fr", false, false},
             {"mon-poker.de", false, true},
             {"xvideos.com", false, true},
             {"fr.xvideos.com", false, true},
             {"notxvideos.com", false, false},
             {"wikipedia.org", false, false},
         }) {
        EXPECT_EQ(N::estBloque(c.domaine, famille), c.bloqueInactif) << c.domaine;
        EXPECT_EQ(N::estBloque(c.domaine, actif), c.bloqueActif) << c.domaine;
    }

    EXPECT_FALSE(N::filtreUtile(std::nullopt));
    EXPECT_FALSE(N::filtreUtile(Consigne{}));
    Consigne c;
    c.filtreWeb = FiltreJSON{false, std::vector<std::string>{}, std::vector<std::string>{"a.fr"}};
    EXPECT_FALSE(N::filtreUtile(c));
    c.filtreWeb->domainesBloques->push_back("b.fr");
    EXPECT_TRUE(N::filtreUtile(c));
    c.filtreWeb = FiltreJSON{true, {}, {}};
    EXPECT_TRUE(N::filtreUtile(c));

    for (const auto& d : N::domainesAdultes())
        EXPECT_TRUE(!d.starts_with("www.") && std::none_of(d.begin(), d.end(), [](char x) {
            return x >= 'A' && x <= 'Z';
        })) << d;
}

TEST(Navigateurs, UnNavigateurInconnuNEstJamaisDemandeEtUnePanneEstIllisible) {
    const std::string lisible = N::lisibles().begin()->first;
    const std::string autre = std::next(N::lisibles().begin())->first;
    test::FausseNavigation navigation;
    navigation.reponses[lisible] = Lecture::url("");
    navigation.enPanne.insert(autre);
    EXPECT_EQ(N::lire(navigation, "inconnu"), Lecture::illisible());
    N::vider(navigation, "inconnu");
    EXPECT_EQ(N::lire(navigation, lisible), Lecture::aucune());
    EXPECT_EQ(N::lire(navigation, autre), Lecture::illisible());
    N::vider(navigation, lisible);
    EXPECT_EQ(navigation.attendreAppels(0),
              (std::vector<std::string>{"lire " + lisible, "lire " + autre, "vider " + lisible}));
}
