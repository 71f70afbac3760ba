// The interface's texts, English and Brazilian Portuguese. Both tables hold the same keys, and
// each key carries the same {placeholders} in both. Texts naming the maker's site take its host
// from the build's setting.
import { SITE_HOST } from "../readers/site.js";

const en = {
  // Shared words
  appName: "Tovik Hub",
  back: "Back",
  continue: "Continue",
  tryAgain: "Try again",
  copyDetails: "Copy details",
  copied: "Copied",
  showDetails: "Details",
  close: "Close",
  aboutVersion: "Version {version}",

  // Placement banner
  place_title: "Drag Tovik to Applications",
  place_text: "Drag Tovik Hub into your Applications folder and open it from there, so it can update itself and macOS remembers its permissions.",

  // Words on the gadget face in the rail
  scr_welcome: "hi!",
  scr_looking: "my AIs?",
  scr_found: "found it",
  scr_needs: "need help",
  scr_oops: "uh-oh",
  scr_installed: "all set",
  scr_installing: "installing",
  scr_paired: "all good",
  scr_scanning: "searching",
  scr_code: "4 digits?",
  scr_extras: "my name?",
  scr_done: "paired!",
  scr_later: "see you",

  // Rail
  step_claude: "Your AI tools",
  step_plugin: "Install",
  step_find: "Find Tovik",
  step_pair: "Pairing code",
  step_extras: "Make it yours",
  step_done: "Done",
  stepsLabel: "Setup steps",
  stepDone: "done",
  langLabel: "Language",

  // Welcome screen
  welcomeTitle: "Let's set up your Tovik",
  welcomeLead: "Tovik Desk shows your AI coding sessions on your desk: what they are doing, when they need you, and your usage limits. This takes a few minutes.",
  welcomeNeed: "You'll need",
  welcomeNeed1: "Your Tovik Desk, switched on and on the same Wi-Fi as this computer",
  welcomeNeed2: "An internet connection, to download Tovik",
  start: "Start",

  // Wizard: AI tools and install [en]
  toolsTitle: "Your AI tools",
  installTitle: "Setting Tovik up",
  // (end of AI tools and install [en])

  // Wizard: finding and pairing [en]
  findTitle: "Find your Tovik",
  pairTitle: "Type the code on its screen",
  // (end of finding and pairing [en])

  // Wizard: naming and finishing [en]
  extrasTitle: "Make it yours",
  laterTitle: "Tovik is installed",
  // (end of naming and finishing [en])

  // The page opened inside the program without its command channel
  err_noBridge: "Tovik Hub couldn't connect to its own background part, so nothing here can work. Quit Tovik Hub and open it again; if this keeps happening, install it again.",

  // Failure contexts
  ctx_generic: "Couldn't do that.",
  ctx_runtime: "Couldn't download Tovik.",

  // Failure causes
  why_unknown: "Try again; if it keeps happening, copy the details.",
  why_timeout: "It took too long to answer.",
  why_needsUpdate: "Tovik on your computer is older than this feature: update it (on the computer, not the device).",
  why_bridge: "Tovik's bridge on this computer isn't running yet (it starts with your next AI session).",
  why_notPaired: "This computer is no longer paired with that Tovik: pair it again.",
  why_locked: "Too many wrong codes: the Tovik is locked for a while.",
  why_wrongCode: "Wrong code: check the Tovik's screen.",
  why_gadgetOffline: "The Tovik didn't answer: check that it is on and on the same Wi-Fi.",
  why_gadgetBusy: "The Tovik is busy right now; try again in a moment.",
  why_claudeSettings: "Claude Code's settings file (settings.json) can't be read. Fix that file, then try again.",
  why_claudeMissing: "Claude Code wasn't found on this computer.",
  why_node: "Tovik needs Node.js 20 or newer.",
  why_signature: "The download didn't match its signature, so nothing was installed.",
  why_offline: `This computer seems to be offline, or ${SITE_HOST} didn't answer.`,
  why_notPublished: "The new version has just come out and is still reaching the download server. Tovik tried a few times; try again in a few minutes.",
  why_noCodeTovik: "To confirm it, a Tovik paired with this computer shows a 4-digit code, and none answered: check that your Tovik is on and on the same Wi-Fi, then try again.",
  why_oldFirmware: "Your Tovik's firmware can't show the confirmation code yet: update it under Updates, then try again.",
  why_codeBusy: "Your Tovik is showing another code right now: wait until it goes away, then try again.",
  why_codeLocked: "Your Tovik stopped showing codes for a while after wrong tries: wait a minute, then try again.",
  why_folderHome: "Choose a project folder inside your home folder: not the home folder itself or the whole disk.",
  why_badFolder: "That folder can't be used (a system or hidden folder): choose a project folder.",
  why_needFolder: "Add a folder first: tasks only run in the folders you allow.",
  why_tooManyFolders: "That's the most folders allowed: remove one first.",
  why_folderListed: "That folder isn't in the list any more.",
  why_agentRefused: "Tovik refused it because it looked like an AI tool asked for it. Do it yourself in Tovik Hub.",
  why_notLinked: "This computer isn't signed in to your Tovik account any more: sign in again on this screen.",
  why_legalAccept: `To continue, accept the updated terms on your account page at ${SITE_HOST}.`,

  // Durations
  m_hours: "{n} h",
  m_minutes: "{n} min",
  m_seconds: "{n} s",

  // Why Claude Code's usage limits don't show
  m_why_other_data: "Claude Code keeps its settings in another folder ({file}), so Tovik can't read its limits there.",
  m_why_override_managed: "Your organisation's managed settings ({file}) set their own status line, so Tovik can't add the limits.",
  m_why_override_project: "This project's settings ({file}) set their own status line; Tovik's shows everywhere else.",
  m_why_hooks_off: "Hooks are turned off in Claude Code's settings ({file}), so the limits can't reach Tovik.",
  m_why_managed_hooks: "Your organisation allows only its own hooks in Claude Code, so the limits can't reach Tovik.",
  m_why_no_git_bash: "Claude Code needs Git Bash on this computer to run Tovik's status line.",
  m_why_tap_no_key: "The status line ran at {time}, but it had no key to talk to Tovik. Link the status line again.",
  m_why_tap_foreign: "The status line that ran at {time} belongs to another program, not Tovik.",
  m_why_tap_no_bridge: "The status line ran at {time}, but Tovik’s bridge wasn’t running. It starts with Claude Code’s next session.",
  m_why_tap_timeout: "The status line ran at {time}, but Tovik's bridge took too long to answer.",
  m_why_tap_refused: "The status line ran at {time}, but Tovik's bridge refused it. Link the status line again.",
  m_why_no_statusline: "Claude Code hasn't shown its status line yet. It shows after Claude Code's next response.",
  m_why_no_statusline_ide: "Claude Code inside an editor shows no status line, so its limits can't reach Tovik from there.",
  m_why_no_rate_limits: "Claude Code didn't report any usage limits; it reports them only on a subscription plan.",
  m_why_stale: "The last limits came at {time}; Claude Code hasn't sent newer ones since.",
  m_why_old_bridge: "Tovik's bridge on this computer is too old to show the limits: update Tovik.",
  m_why_conflict: "Another status line in {file} replaced Tovik's. Link the status line again.",
};

const pt = {
  appName: "Tovik Hub",
  back: "Voltar",
  continue: "Continuar",
  tryAgain: "Tentar de novo",
  copyDetails: "Copiar detalhes",
  copied: "Copiado",
  showDetails: "Detalhes",
  close: "Fechar",
  aboutVersion: "Versão {version}",

  place_title: "Arraste o Tovik para Aplicativos",
  place_text: "Arraste o Tovik Hub para a pasta Aplicativos e abra-o de lá, para que ele se atualize sozinho e o macOS lembre das permissões dele.",

  scr_welcome: "oi!",
  scr_looking: "minhas IAs?",
  scr_found: "achei",
  scr_needs: "me ajuda",
  scr_oops: "opa",
  scr_installed: "tudo pronto",
  scr_installing: "instalando",
  scr_paired: "tudo certo",
  scr_scanning: "procurando",
  scr_code: "4 dígitos?",
  scr_extras: "meu nome?",
  scr_done: "pareado!",
  scr_later: "até logo",

  step_claude: "Suas ferramentas de IA",
  step_plugin: "Instalar",
  step_find: "Encontrar o Tovik",
  step_pair: "Código de pareamento",
  step_extras: "Deixe do seu jeito",
  step_done: "Pronto",
  stepsLabel: "Etapas da configuração",
  stepDone: "concluída",
  langLabel: "Idioma",

  welcomeTitle: "Vamos configurar o seu Tovik",
  welcomeLead: "O Tovik Desk mostra na sua mesa as suas sessões de programação com IA: o que estão fazendo, quando precisam de você e os seus limites de uso. Leva poucos minutos.",
  welcomeNeed: "Você vai precisar de",
  welcomeNeed1: "O seu Tovik Desk ligado e no mesmo Wi-Fi deste computador",
  welcomeNeed2: "Uma conexão com a internet, para baixar o Tovik",
  start: "Começar",

  // Wizard: AI tools and install [pt]
  toolsTitle: "Suas ferramentas de IA",
  installTitle: "Configurando o Tovik",
  // (end of AI tools and install [pt])

  // Wizard: finding and pairing [pt]
  findTitle: "Encontre o seu Tovik",
  pairTitle: "Digite o código da tela dele",
  // (end of finding and pairing [pt])

  // Wizard: naming and finishing [pt]
  extrasTitle: "Deixe do seu jeito",
  laterTitle: "O Tovik está instalado",
  // (end of naming and finishing [pt])

  err_noBridge: "O Tovik Hub não conseguiu se conectar à própria parte de segundo plano, então nada aqui pode funcionar. Feche o Tovik Hub e abra de novo; se continuar acontecendo, instale-o de novo.",

  ctx_generic: "Não deu para fazer isso.",
  ctx_runtime: "Não deu para baixar o Tovik.",

  why_unknown: "Tente de novo; se continuar acontecendo, copie os detalhes.",
  why_timeout: "Demorou demais para responder.",
  why_needsUpdate: "O Tovik no seu computador é mais antigo que este recurso: atualize-o (no computador, não no aparelho).",
  why_bridge: "A ponte do Tovik neste computador ainda não está rodando (ela começa com a sua próxima sessão de IA).",
  why_notPaired: "Este computador não está mais pareado com esse Tovik: pareie de novo.",
  why_locked: "Códigos errados demais: o Tovik ficou bloqueado por um tempo.",
  why_wrongCode: "Código errado: confira a tela do Tovik.",
  why_gadgetOffline: "O Tovik não respondeu: confira se ele está ligado e no mesmo Wi-Fi.",
  why_gadgetBusy: "O Tovik está ocupado agora; tente de novo daqui a pouco.",
  why_claudeSettings: "O arquivo de configurações do Claude Code (settings.json) não pode ser lido. Corrija esse arquivo e tente de novo.",
  why_claudeMissing: "O Claude Code não foi encontrado neste computador.",
  why_node: "O Tovik precisa do Node.js 20 ou mais novo.",
  why_signature: "O download não confere com a assinatura dele, então nada foi instalado.",
  why_offline: `Este computador parece estar sem internet, ou ${SITE_HOST} não respondeu.`,
  why_notPublished: "A nova versão acabou de sair e ainda está chegando ao servidor de downloads. O Tovik tentou algumas vezes; tente de novo em alguns minutos.",
  why_noCodeTovik: "Para confirmar, um Tovik pareado com este computador mostra um código de 4 dígitos, e nenhum respondeu: confira se o seu Tovik está ligado e no mesmo Wi-Fi e tente de novo.",
  why_oldFirmware: "O firmware do seu Tovik ainda não mostra o código de confirmação: atualize-o em Atualizações e tente de novo.",
  why_codeBusy: "O seu Tovik está mostrando outro código agora: espere ele sumir e tente de novo.",
  why_codeLocked: "O seu Tovik parou de mostrar códigos por um tempo depois de tentativas erradas: espere um minuto e tente de novo.",
  why_folderHome: "Escolha uma pasta de projeto dentro da sua pasta pessoal: não a própria pasta pessoal nem o disco inteiro.",
  why_badFolder: "Essa pasta não pode ser usada (é uma pasta do sistema ou oculta): escolha uma pasta de projeto.",
  why_needFolder: "Adicione uma pasta primeiro: as tarefas só rodam nas pastas que você permitir.",
  why_tooManyFolders: "Esse é o máximo de pastas permitido: remova uma primeiro.",
  why_folderListed: "Essa pasta não está mais na lista.",
  why_agentRefused: "O Tovik recusou porque parecia que uma ferramenta de IA pediu isso. Faça você mesmo no Tovik Hub.",
  why_notLinked: "Este computador não está mais conectado à sua conta Tovik: entre de novo nesta tela.",
  why_legalAccept: `Para continuar, aceite os termos atualizados na página da sua conta em ${SITE_HOST}.`,

  m_hours: "{n} h",
  m_minutes: "{n} min",
  m_seconds: "{n} s",

  m_why_other_data: "O Claude Code guarda as configurações em outra pasta ({file}), então o Tovik não consegue ler os limites dele lá.",
  m_why_override_managed: "As configurações gerenciadas da sua organização ({file}) definem a própria linha de status, então o Tovik não pode acrescentar os limites.",
  m_why_override_project: "As configurações deste projeto ({file}) definem a própria linha de status; a do Tovik aparece em todos os outros lugares.",
  m_why_hooks_off: "Os hooks estão desligados nas configurações do Claude Code ({file}), então os limites não chegam ao Tovik.",
  m_why_managed_hooks: "A sua organização só permite os próprios hooks no Claude Code, então os limites não chegam ao Tovik.",
  m_why_no_git_bash: "O Claude Code precisa do Git Bash neste computador para rodar a linha de status do Tovik.",
  m_why_tap_no_key: "A linha de status rodou às {time}, mas não tinha chave para falar com o Tovik. Vincule a linha de status de novo.",
  m_why_tap_foreign: "A linha de status que rodou às {time} é de outro programa, não do Tovik.",
  m_why_tap_no_bridge: "A linha de status rodou às {time}, mas a ponte do Tovik não estava rodando. Ela começa com a próxima sessão do Claude Code.",
  m_why_tap_timeout: "A linha de status rodou às {time}, mas a ponte do Tovik demorou demais para responder.",
  m_why_tap_refused: "A linha de status rodou às {time}, mas a ponte do Tovik a recusou. Vincule a linha de status de novo.",
  m_why_no_statusline: "O Claude Code ainda não mostrou a linha de status. Ela aparece depois da próxima resposta do Claude Code.",
  m_why_no_statusline_ide: "O Claude Code dentro de um editor não mostra linha de status, então os limites não chegam ao Tovik de lá.",
  m_why_no_rate_limits: "O Claude Code não informou limites de uso; ele só informa em um plano de assinatura.",
  m_why_stale: "Os últimos limites chegaram às {time}; o Claude Code não mandou outros desde então.",
  m_why_old_bridge: "A ponte do Tovik neste computador é antiga demais para mostrar os limites: atualize o Tovik.",
  m_why_conflict: "Outra linha de status em {file} substituiu a do Tovik. Vincule a linha de status de novo.",
};

export const TEXTS = Object.freeze({ en: Object.freeze(en), pt: Object.freeze(pt) });
